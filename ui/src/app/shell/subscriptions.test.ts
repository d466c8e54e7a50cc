import { describe, expect, it, vi } from 'vitest';
import { Subscriptions } from './subscriptions';

describe('Subscriptions', () => {
  it('ends each started subscription once, including one that starts late', async () => {
    const early = vi.fn(() => Promise.resolve());
    const late = vi.fn(() => Promise.resolve());
    let startLate: (end: () => Promise<void>) => void = () => undefined;
    const subscriptions = new Subscriptions();
    subscriptions.add(Promise.resolve(early));
    subscriptions.add(new Promise((resolve) => (startLate = resolve)));
    subscriptions.endAll();
    subscriptions.endAll();
    await vi.waitFor(() => expect(early).toHaveBeenCalledTimes(1));
    startLate(late);
    await vi.waitFor(() => expect(late).toHaveBeenCalledTimes(1));
    expect(early).toHaveBeenCalledTimes(1);
  });

  it('has nothing to end for a failed start and ignores a failed ending', async () => {
    const failingEnd = vi.fn(() => Promise.reject(new Error('gone')));
    const subscriptions = new Subscriptions();
    subscriptions.add(Promise.reject(new Error('Command event:listen not allowed for window toast.')));
    subscriptions.add(Promise.resolve(failingEnd));
    subscriptions.endAll();
    await vi.waitFor(() => expect(failingEnd).toHaveBeenCalledTimes(1));
  });
});
