import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PairingStarted } from '../shell/types';
import { FakeHandBridge, settle } from './fake-hand-bridge';
import { CODE_EXPIRED, PairingFlow, SIGN_IN_DECLINED, pollDelayMs } from './pairing';

const NOW = Date.UTC(2030, 0, 1, 12, 0, 0);

function started(extra: Partial<PairingStarted> = {}): PairingStarted {
  return {
    pairingId: 'p1',
    userCode: 'ABCD-EFGH',
    verificationUrl: 'https://account.kivo.test/pair',
    expiresAt: new Date(NOW + 600_000).toISOString(),
    intervalSeconds: 5,
    ...extra,
  };
}

describe('PairingFlow', () => {
  let hand: FakeHandBridge;
  let flow: PairingFlow;
  let reported: unknown[];

  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    hand = new FakeHandBridge();
    reported = [];
    flow = new PairingFlow(hand.bridge, (failure) => reported.push(failure));
  });
  afterEach(() => {
    flow.dispose();
    vi.useRealTimers();
  });

  async function waitingFor(answer: PairingStarted) {
    const signingIn = flow.signIn();
    expect(flow.state()).toEqual({ step: 'starting' });
    await hand.answer('pairingStart', answer);
    await signingIn;
    expect(flow.state()).toEqual({ step: 'waiting', started: answer });
  }

  it('polls at the service interval until approved', async () => {
    await waitingFor(started({ intervalSeconds: 3 }));
    await vi.advanceTimersByTimeAsync(2_999);
    expect(hand.count('pairingPoll')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await hand.answer('pairingPoll', 'pending');
    expect(flow.state().step).toBe('waiting');
    await vi.advanceTimersByTimeAsync(3_000);
    await hand.answer('pairingPoll', 'approved');
    expect(flow.state()).toEqual({ step: 'idle' });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(hand.count('pairingPoll')).toBe(2);
  });

  it.each([
    ['denied', { step: 'failed', message: SIGN_IN_DECLINED }],
    ['expired', { step: 'failed', message: CODE_EXPIRED }],
    ['something else', { step: 'failed', message: CODE_EXPIRED }],
  ])('a poll answered %s ends the sign-in', async (status, state) => {
    await waitingFor(started());
    await vi.advanceTimersByTimeAsync(5_000);
    await hand.answer('pairingPoll', status);
    expect(flow.state()).toEqual(state);
  });

  it('shows the failure text of a failed start or poll, and can start again', async () => {
    const first = flow.signIn();
    await hand.refuse('pairingStart', 'Could not reach the Kivo service.');
    await first;
    expect(flow.state()).toEqual({ step: 'failed', message: 'Could not reach the Kivo service.' });
    await waitingFor(started());
    await vi.advanceTimersByTimeAsync(5_000);
    await hand.refuse('pairingPoll', { code: 'network', message: 'Offline.' });
    expect(flow.state()).toEqual({ step: 'failed', message: 'Offline.' });
  });

  it('ends a sign-in whose code has expired without asking the service', async () => {
    await waitingFor(started({ expiresAt: new Date(NOW + 5_000).toISOString() }));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(flow.state()).toEqual({ step: 'failed', message: CODE_EXPIRED });
    expect(hand.count('pairingPoll')).toBe(0);
    await hand.refuse('pairingCancel', 'gone');
    expect(reported).toEqual(['gone']);
  });

  it('never expires a code whose expiry cannot be read', async () => {
    await waitingFor(started({ expiresAt: 'soon' }));
    await vi.advanceTimersByTimeAsync(5_000);
    await hand.answer('pairingPoll', 'pending');
    expect(flow.state().step).toBe('waiting');
    expect(hand.count('pairingCancel')).toBe(0);
  });

  it('cancelling stops the timer and tells the native side', async () => {
    await waitingFor(started());
    flow.cancel();
    expect(flow.state()).toEqual({ step: 'idle' });
    expect(hand.count('pairingCancel')).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(hand.count('pairingPoll')).toBe(0);
  });

  it.each([
    ['pending', 'waiting'],
    ['denied', 'waiting'],
    ['approved', 'waiting'],
  ])('a late "%s" of a cancelled sign-in leaves the new one polling', async (late, step) => {
    await waitingFor(started({ pairingId: 'old' }));
    await vi.advanceTimersByTimeAsync(5_000);
    const oldPoll = hand.take('pairingPoll');
    flow.cancel();
    await waitingFor(started({ pairingId: 'new', intervalSeconds: 2 }));
    oldPoll.resolve(late);
    await settle();
    expect(flow.state().step).toBe(step);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(hand.pending('pairingPoll')).toBe(1);
    await hand.answer('pairingPoll', 'approved');
    expect(flow.state()).toEqual({ step: 'idle' });
  });

  it('drops a start answer that comes after the page went away', async () => {
    const signingIn = flow.signIn();
    flow.dispose();
    await hand.answer('pairingStart', started());
    await signingIn;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(hand.count('pairingPoll')).toBe(0);
  });
});

describe('pollDelayMs', () => {
  it.each([
    [5, 5_000],
    [0, 1_000],
    [-3, 1_000],
    [Number.NaN, 1_000],
    [2_147_483, 2_147_483_000],
    [10_000_000, 2_147_483_000],
    [Number.POSITIVE_INFINITY, 2_147_483_000],
  ])('%d s waits %d ms', (seconds, ms) => {
    expect(pollDelayMs(seconds)).toBe(ms);
  });
});
