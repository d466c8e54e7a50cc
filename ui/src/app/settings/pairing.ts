import { signal } from '@angular/core';
import { errorText, type Bridge } from '../shell/bridge';
import type { PairingStarted } from '../shell/types';

export const CODE_EXPIRED = 'The sign-in code expired. Try again.';
export const SIGN_IN_DECLINED = 'Sign-in was declined in the browser.';

export type PairingState =
  | { step: 'idle' }
  | { step: 'starting' }
  | { step: 'waiting'; started: PairingStarted }
  | { step: 'failed'; message: string };

export type PairingBridge = Pick<Bridge, 'pairingStart' | 'pairingPoll' | 'pairingCancel'>;

// The longest delay a browser timer takes; beyond it the timer fires at once.
const maxIntervalSeconds = 2_147_483;

/** The service's poll interval in milliseconds, kept between 1 s and the timer's limit. */
export function pollDelayMs(intervalSeconds: number): number {
  const seconds = Number.isNaN(intervalSeconds) ? 1 : intervalSeconds;
  return Math.min(Math.max(seconds, 1), maxIntervalSeconds) * 1000;
}

/** A code whose expiry cannot be read never expires here; the service still says when it has. */
function hasExpired(expiresAt: string, now: number): boolean {
  const expiry = Date.parse(expiresAt);
  return !Number.isNaN(expiry) && expiry <= now;
}

/**
 * Sign-in by pairing: start, then poll at the service's interval until approved, declined or expired.
 * Every start, cancel and disposal opens a new generation; work of an older one is dropped, so a late
 * answer can neither end nor reschedule the sign-in that replaced it.
 */
export class PairingFlow {
  readonly #stateValue = signal<PairingState>({ step: 'idle' });
  readonly state = this.#stateValue.asReadonly();

  #timer: ReturnType<typeof setTimeout> | undefined;
  #generation = 0;

  readonly #bridge: PairingBridge;
  readonly #reportFailure: (failure: unknown) => void;
  readonly #clock: () => number;

  constructor(bridge: PairingBridge, reportFailure: (failure: unknown) => void, clock: () => number = Date.now) {
    this.#bridge = bridge;
    this.#reportFailure = reportFailure;
    this.#clock = clock;
  }

  async signIn(): Promise<void> {
    const generation = this.nextGeneration();
    this.#stateValue.set({ step: 'starting' });
    let started: PairingStarted;
    try {
      started = await this.#bridge.pairingStart();
    } catch (failure) {
      if (generation === this.#generation) this.fail(errorText(failure));
      return;
    }
    if (generation !== this.#generation) return;
    this.#stateValue.set({ step: 'waiting', started });
    this.schedulePoll(started, generation);
  }

  cancel(): void {
    this.nextGeneration();
    this.cancelOnService();
    this.#stateValue.set({ step: 'idle' });
  }

  /** The page goes away: nothing more is polled; the native side keeps its pairing until replaced. */
  dispose(): void {
    this.nextGeneration();
  }

  private nextGeneration(): number {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    return ++this.#generation;
  }

  private schedulePoll(started: PairingStarted, generation: number): void {
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => void this.poll(started, generation), pollDelayMs(started.intervalSeconds));
  }

  private async poll(started: PairingStarted, generation: number): Promise<void> {
    if (generation !== this.#generation) return;
    if (hasExpired(started.expiresAt, this.#clock())) {
      this.cancelOnService();
      this.fail(CODE_EXPIRED);
      return;
    }
    let status: string;
    try {
      status = await this.#bridge.pairingPoll();
    } catch (failure) {
      if (generation === this.#generation) this.fail(errorText(failure));
      return;
    }
    if (generation !== this.#generation) return;
    if (status === 'pending') this.schedulePoll(started, generation);
    else if (status === 'approved') this.#stateValue.set({ step: 'idle' });
    else this.fail(status === 'denied' ? SIGN_IN_DECLINED : CODE_EXPIRED);
  }

  private cancelOnService(): void {
    this.#bridge.pairingCancel().catch(this.#reportFailure);
  }

  private fail(message: string): void {
    this.#stateValue.set({ step: 'failed', message });
  }
}
