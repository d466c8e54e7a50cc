import { describe, expect, it, vi } from 'vitest';
import { ACCESS_ENDED, NOT_DOWNLOADED, OFFLINE_TOO_LONG } from '../store/access';
import { CatalogStore, OFFLINE, type CatalogSummary, type StoreStatus } from '../store/catalog-store';
import { FakeBridge, entryOf, testCatalog } from '../store/fake-bridge';
import { emptyListMessage, statusBanner } from './banner';

const catalog = (enabled = true, unavailable?: string): CatalogSummary => ({
  catalogId: 'c',
  name: 'C',
  orgName: 'O',
  version: 1,
  enabled,
  outdated: false,
  ...(unavailable === undefined ? {} : { unavailable }),
});

describe('the store banner', () => {
  const cases: [string, StoreStatus, CatalogSummary[], object | null][] = [
    ['signed out without a message', { state: 'signedOut' }, [], { tone: 'info', message: 'Sign in to use your catalogs.' }],
    ['signed out by the service', { state: 'signedOut', message: 'Signed out.' }, [], { tone: 'info', message: 'Signed out.' }],
    ['locked', { state: 'locked' }, [catalog()], { tone: 'warning', message: 'Connect to the internet.' }],
    ['locked with a reason', { state: 'locked', message: 'Clock changed.' }, [], { tone: 'warning', message: 'Clock changed.' }],
    ['offline', { state: 'offline' }, [], { tone: 'info', message: 'Offline.' }],
    ['offline with a usable catalog', { state: 'offline', message: OFFLINE }, [catalog(), catalog(true, OFFLINE_TOO_LONG)], { tone: 'info', message: OFFLINE }],
    [
      'offline past the grace period',
      { state: 'offline', message: OFFLINE },
      [catalog(true, OFFLINE_TOO_LONG), catalog(true, OFFLINE_TOO_LONG)],
      { tone: 'warning', message: OFFLINE_TOO_LONG },
    ],
    [
      'offline with the only available catalog turned off',
      { state: 'offline', message: OFFLINE },
      [catalog(false), catalog(true, ACCESS_ENDED)],
      { tone: 'warning', message: ACCESS_ENDED },
    ],
    ['offline with every catalog turned off', { state: 'offline', message: OFFLINE }, [catalog(false)], { tone: 'info', message: OFFLINE }],
    ['an error with a message', { state: 'error', message: 'Sync failed (server error 500).' }, [], { tone: 'warning', message: 'Sync failed (server error 500).' }],
    ['an error without a message', { state: 'error' }, [], null],
    ['syncing with catalogs listed', { state: 'syncing', message: 'Downloading your catalogs…' }, [catalog()], null],
    ['syncing with no catalog yet', { state: 'syncing' }, [], { tone: 'busy', message: 'Downloading your catalogs…' }],
    ['starting', { state: 'starting' }, [], null],
    ['ready', { state: 'ready' }, [catalog()], null],
  ];
  for (const [name, status, catalogs, expected] of cases) {
    it(name, () => {
      const banner = statusBanner(status, catalogs, () => undefined);
      expect(banner === null ? null : { tone: banner.tone, message: banner.message }).toEqual(expected);
    });
  }

  it('offers "Sign in" only when signed out, running what it was given', () => {
    const signIn = vi.fn();
    const banner = statusBanner({ state: 'signedOut' }, [], signIn);
    expect(banner?.action?.label).toBe('Sign in');
    banner?.action?.run();
    expect(signIn).toHaveBeenCalledOnce();
    expect(statusBanner({ state: 'offline' }, [], signIn)?.action).toBeUndefined();
  });
});

describe('the empty list message', () => {
  const cases: [string, StoreStatus, CatalogSummary[], string[], string][] = [
    ['signed out', { state: 'signedOut' }, [catalog(false)], ['n'], 'Sign in from Settings to use your catalogs.'],
    ['locked', { state: 'locked' }, [], [], 'Your catalogs are locked until this computer is back online.'],
    ['syncing', { state: 'syncing' }, [], [], 'Loading catalogs…'],
    ['starting', { state: 'starting' }, [], [], 'Loading catalogs…'],
    ['every catalog turned off', { state: 'ready' }, [catalog(false), catalog(false, NOT_DOWNLOADED)], ['n'], 'All your catalogs are turned off. Turn them on in Settings.'],
    ['one turned off, one not downloaded', { state: 'error' }, [catalog(false), catalog(true, NOT_DOWNLOADED)], [], NOT_DOWNLOADED],
    [
      'one turned off, others not downloaded or ended',
      { state: 'ready' },
      [catalog(false), catalog(true, NOT_DOWNLOADED), catalog(true, ACCESS_ENDED), catalog(true, NOT_DOWNLOADED)],
      [],
      `${NOT_DOWNLOADED} ${ACCESS_ENDED}`,
    ],
    ['offline past the grace period', { state: 'offline' }, [catalog(true, OFFLINE_TOO_LONG)], [], OFFLINE_TOO_LONG],
    ['no catalog but notices', { state: 'ready' }, [], ['Ask your admin.', 'Trial ends soon.'], 'Ask your admin. Trial ends soon.'],
    ['notices with catalogs listed', { state: 'error' }, [catalog()], ['n'], 'No catalogs yet. Your organization’s catalogs appear here automatically.'],
    ['nothing at all', { state: 'ready' }, [], [], 'No catalogs yet. Your organization’s catalogs appear here automatically.'],
  ];
  for (const [name, status, catalogs, notices, expected] of cases) {
    it(name, () => expect(emptyListMessage(status, catalogs, notices)).toBe(expected));
  }
});

describe('banner and list over the store', () => {
  it('offline past the grace period, neither claims the saved catalogs are in use', async () => {
    let time = 1_900_000_000_000;
    const bridge = new FakeBridge();
    const tools = await testCatalog('a');
    bridge.serveManifest([entryOf(tools)]);
    bridge.serveSnapshot(tools);
    const store = new CatalogStore(bridge, () => time);
    await store.init();
    await store.sync();
    const manifest = bridge.hold('GET', '/v1/manifest');
    time += 1_000;
    const failing = store.sync();
    manifest.reject({ code: 'network', message: 'The service could not be reached.' });
    await failing;
    const shown = () => [statusBanner(store.status(), store.catalogs(), () => undefined)?.message, emptyListMessage(store.status(), store.catalogs(), store.notices())];
    expect(shown()[0]).toBe(OFFLINE);
    time += 3_600_000;
    store.touch();
    expect(store.status().state).toBe('offline');
    expect(shown()).toEqual([OFFLINE_TOO_LONG, OFFLINE_TOO_LONG]);
  });
});
