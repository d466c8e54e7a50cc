import {
  ErrorHandler as FrameworkErrorHandler,
  inject,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { bootstrapApplication } from '@angular/platform-browser';
import { Bridge, hostPresent } from './bridge';
import { ErrorHandler } from './error-handler';
import { NativeBridge } from './native-bridge';
import { RootComponent } from './root.component';
import { pageTurns } from '../catalog/page-turns';
import { useTurnScheduler } from '../catalog/turns';
import { provideCatalogStore } from '../store/provide-store';

const pageProviders = [
  provideBrowserGlobalErrorListeners(),
  provideZonelessChangeDetection(),
  { provide: FrameworkErrorHandler, useFactory: () => new ErrorHandler(inject(Bridge, { optional: true })) },
];

// Only the browser preview needs its bridge and demo data: the desktop page never loads them.
async function previewBridge(): Promise<Bridge> {
  const { PreviewBridge } = await import('../preview/preview-bridge');
  return new PreviewBridge({ persist: true });
}

/** Starts the page over the desktop host, or as the browser preview when there is none. */
export function startPage(): void {
  useTurnScheduler(pageTurns(window));
  const bridge = hostPresent() ? Promise.resolve(new NativeBridge(window.__KIVO_HOST__!)) : previewBridge();
  bridge
    .then((value) =>
      bootstrapApplication(RootComponent, {
        providers: [...pageProviders, { provide: Bridge, useValue: value }, ...provideCatalogStore()],
      }),
    )
    .catch((failure: unknown) => console.error(failure));
}
