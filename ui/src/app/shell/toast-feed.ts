import { signal } from '@angular/core';
import { readPayload } from './payload';
import { toastPayloadSchema, type ToastPayload } from './types';

export const toastLifetimeMs = 4_000;

/**
 * The toast on show: the latest payload, cleared 4 s after it arrived. The native side hides the
 * window 4.2 s after the latest toast, so the strip is never left showing an old message.
 */
export class ToastFeed {
  readonly toast = signal<ToastPayload | null>(null);
  #timer: ReturnType<typeof setTimeout> | undefined;

  show(payload: unknown): void {
    const toast = readPayload(toastPayloadSchema, 'toast:show', payload);
    if (!toast) return;
    this.toast.set(toast);
    this.cancelTimer();
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      this.toast.set(null);
    }, toastLifetimeMs);
  }

  cancelTimer(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
  }
}
