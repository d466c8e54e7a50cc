import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastFeed } from './toast-feed';

describe('ToastFeed', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows a toast and clears it 4 s later', () => {
    const feed = new ToastFeed();
    feed.show({ message: 'Copied to the clipboard.', tone: 'info' });
    expect(feed.toast()).toEqual({ message: 'Copied to the clipboard.', tone: 'info' });
    vi.advanceTimersByTime(3_999);
    expect(feed.toast()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(feed.toast()).toBeNull();
  });

  it('replaces the toast at once and clears 4 s after the newer one', () => {
    const feed = new ToastFeed();
    feed.show({ message: 'First', tone: 'info' });
    vi.advanceTimersByTime(3_000);
    feed.show({ message: 'Second', tone: 'error' });
    expect(feed.toast()?.message).toBe('Second');
    vi.advanceTimersByTime(3_999);
    expect(feed.toast()?.message).toBe('Second');
    vi.advanceTimersByTime(1);
    expect(feed.toast()).toBeNull();
  });

  it('ignores a malformed payload and keeps the current toast', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const feed = new ToastFeed();
    feed.show({ message: 'Kept', tone: 'info' });
    feed.show({ message: 'Bad tone', tone: 'loud' });
    feed.show(null);
    expect(feed.toast()?.message).toBe('Kept');
    expect(console.warn).toHaveBeenCalledTimes(2);
  });

  it('stops clearing once the timer is cancelled', () => {
    const feed = new ToastFeed();
    feed.show({ message: 'Stays', tone: 'info' });
    feed.cancelTimer();
    vi.advanceTimersByTime(10_000);
    expect(feed.toast()?.message).toBe('Stays');
    expect(vi.getTimerCount()).toBe(0);
  });
});
