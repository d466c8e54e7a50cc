import { InjectionToken } from '@angular/core';

/** What the page root asks of the catalog store. */
export interface ShellStore {
  init(): Promise<void>;
  sync(): Promise<void>;
  touch(): void;
  syncIfStale(maxAgeMs: number): Promise<void>;
}

const idleStore: ShellStore = {
  init: () => Promise.resolve(),
  sync: () => Promise.resolve(),
  touch: () => undefined,
  syncIfStale: () => Promise.resolve(),
};

/** Does nothing until the catalog store is provided under this token. */
export const SHELL_STORE = new InjectionToken<ShellStore>('ShellStore', {
  providedIn: 'root',
  factory: () => idleStore,
});
