import {
  ErrorHandler as FrameworkErrorHandler,
  inject,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { bootstrapApplication } from '@angular/platform-browser';
import { Bridge, hostPresent } from './bridge';
import { ErrorHandler } from './error-handler';
import { HostRequiredComponent } from './host-required.component';
import { NativeBridge } from './native-bridge';
import { RootComponent } from './root.component';
import { provideCatalogStore } from '../store/provide-store';

const pageProviders = [
  provideBrowserGlobalErrorListeners(),
  provideZonelessChangeDetection(),
  { provide: FrameworkErrorHandler, useFactory: () => new ErrorHandler(inject(Bridge, { optional: true })) },
];

/** Starts the page over the desktop host, or shows why it cannot run without one. */
export function startPage(): void {
  const started = hostPresent()
    ? bootstrapApplication(RootComponent, {
        providers: [
          ...pageProviders,
          { provide: Bridge, useValue: new NativeBridge(window.__KIVO_HOST__!) },
          ...provideCatalogStore(),
        ],
      })
    : bootstrapApplication(HostRequiredComponent, { providers: pageProviders });
  started.catch((failure: unknown) => console.error(failure));
}
