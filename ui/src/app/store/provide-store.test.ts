import { Injector } from '@angular/core';
import { expect, it } from 'vitest';
import { Bridge } from '../shell/bridge';
import { SHELL_STORE } from '../shell/store';
import { CatalogStore } from './catalog-store';
import { provideCatalogStore } from './provide-store';
import { FakeBridge } from './fake-bridge';

it('gives the root and the screens one and the same store', () => {
  const injector = Injector.create({ providers: [{ provide: Bridge, useValue: new FakeBridge() }, ...provideCatalogStore()] });
  const store = injector.get(CatalogStore);
  expect(store).toBeInstanceOf(CatalogStore);
  expect(injector.get(SHELL_STORE)).toBe(store);
});
