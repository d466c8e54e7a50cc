import { inject, type Provider } from '@angular/core';
import { Bridge } from '../shell/bridge';
import { SHELL_STORE } from '../shell/store';
import { CatalogStore } from './catalog-store';

/** One store for the page, reachable as itself by the screens and as the root's store. */
export function provideCatalogStore(): Provider[] {
  return [
    { provide: CatalogStore, useFactory: () => new CatalogStore(inject(Bridge)) },
    { provide: SHELL_STORE, useExisting: CatalogStore },
  ];
}
