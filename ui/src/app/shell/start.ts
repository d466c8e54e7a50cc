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
import { PreviewBridge } from '../preview/preview-bridge';
import { RootComponent } from './root.component';
import { provideCatalogStore } from '../store/provide-store';

const pageProviders = [
  provideBrowserGlobalErrorListeners(),
  provideZonelessChangeDetection(),
  { provide: FrameworkErrorHandler, useFactory: () => new ErrorHandler(inject(Bridge, { optional: true })) },
];

/** Starts the page over the desktop host, or as the browser preview when there is none. */
export function startPage(): void {
  const bridge = hostPresent() ? new NativeBridge(window.__KIVO_HOST__!) : new PreviewBridge({ persist: true });
  bootstrapApplication(RootComponent, {
    providers: [...pageProviders, { provide: Bridge, useValue: bridge }, ...provideCatalogStore()],
  }).catch((failure: unknown) => console.error(failure));
}
