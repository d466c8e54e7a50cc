import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLOCK_CHANGED, NEEDS_NEWER_APP, NOT_DOWNLOADED, OFFLINE_TOO_LONG } from './access';
import { snapshotFileName } from './cache-files';
import {
  CatalogStore,
  DOWNLOADING,
  INSTALL_NEWER_VERSION,
  OFFLINE,
  SIGNED_OUT_BY_SERVICE,
  UPDATE_NEEDED,
  notSavedMessage,
} from './catalog-store';
import { folder, insertNode, record, snapshotText } from '../catalog/test-fixtures';
import { ACCOUNT, FakeBridge, deferred, entryOf, testCatalog, until, type TestCatalog } from './fake-bridge';

const T0 = 1_900_000_000_000;
let time = T0;
const clock = () => time;
let bridge: FakeBridge;
let a: TestCatalog;
let b: TestCatalog;

beforeEach(async () => {
  time = T0;
  bridge = new FakeBridge();
  a = await testCatalog('a');
  b = await testCatalog('b');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

function serveCatalogs(...catalogs: TestCatalog[]): void {
  bridge.serveManifest(catalogs.map((catalog) => entryOf(catalog)));
  for (const catalog of catalogs) bridge.serveSnapshot(catalog);
}

/** A store that has run `init` and its first sync. */
async function startedStore(): Promise<CatalogStore> {
  const store = new CatalogStore(bridge, clock);
  await store.init();
  await store.sync();
  return store;
}

function snapshotRequests(): string[] {
  return bridge.requests().filter((path) => path.endsWith('/snapshot'));
}

describe('first start and sync', () => {
  it('downloads every catalog, stores snapshots before the index and fills the library', async () => {
    serveCatalogs(a, b);
    const store = new CatalogStore(bridge, clock);
    expect(store.status()).toEqual({ state: 'starting' });
    const started = store.init();
    await started;
    expect(store.status()).toEqual({ state: 'syncing', message: DOWNLOADING });
    await store.sync();
    expect(bridge.writes).toEqual([snapshotFileName('a', a.checksum), snapshotFileName('b', b.checksum), 'index.json']);
    expect(bridge.files.get(snapshotFileName('a', a.checksum))).toBe(a.text);
    expect(store.status()).toEqual({ state: 'ready', lastSyncedAt: T0 });
    expect(store.library().catalogCount).toBe(2);
    expect(store.catalogs().map((c) => [c.catalogId, c.unavailable])).toEqual([['a', undefined], ['b', undefined]]);
  });

  it('writes the index as compact JSON with its members in order', async () => {
    serveCatalogs(a);
    await startedStore();
    const text = bridge.files.get('index.json')!;
    expect(text).toBe(JSON.stringify(JSON.parse(text)));
    expect(Object.keys(bridge.index())).toEqual([
      'format', 'uid', 'lastContactServer', 'lastContactLocal', 'maxSeenLocal', 'offlineGraceSeconds', 'catalogs', 'notices',
    ]);
    expect(bridge.index()).toMatchObject({ format: 1, uid: 'u1', lastContactLocal: T0, maxSeenLocal: T0, notices: [] });
    expect(Object.keys((bridge.index()['catalogs'] as object[])[0]!)).toEqual([
      'catalogId', 'orgId', 'orgName', 'name', 'version', 'checksum', 'schemaVersion', 'accessUntil', 'file',
    ]);
  });

  it('starts from the cache with nothing downloaded when nothing changed', async () => {
    serveCatalogs(a, b);
    await startedStore();
    bridge.api.mockClear();
    time += 1000;
    const store = new CatalogStore(bridge, clock);
    await store.init();
    expect(store.status()).toEqual({ state: 'ready', lastSyncedAt: T0 });
    expect(store.library().catalogCount).toBe(2);
    await store.sync();
    expect(bridge.requests()).toEqual(['GET /v1/manifest']);
  });

  it('starts from the cache with the library built while reading it, for the enabled catalogs only', async () => {
    serveCatalogs(a, b);
    const first = await startedStore();
    first.setEnabled('b', false);
    await until(() => bridge.files.get('user-state.json')?.includes('"b"') === true);
    const store = new CatalogStore(bridge, clock);
    await store.init();
    const library = store.library();
    expect(library.sources.map((source) => source.catalogId)).toEqual(['a']);
    await library.prepareSearch();
    expect(library.search('item 1')).not.toEqual([]);
    expect(library.search('item 1').map((item) => item.key)).toEqual(first.library().search('item 1').map((item) => item.key));
    expect(store.library()).toBe(library);
    store.setEnabled('b', true);
    expect(store.library().sources.map((source) => source.catalogId)).toEqual(['a', 'b']);
  });

  it('starts from snapshots as the service writes them with the same catalogs, tree and answers as from the same snapshots written otherwise', async () => {
    const nodes = [folder('tools'), ...Array.from({ length: 400 }, (_, i) => insertNode(`n${i}`, `Wrench ${i}`, { parentId: 'tools', order: i, label: ` Wrench ${i} `, recordId: `r${i}` }))];
    const records = Array.from({ length: 400 }, (_, i) => record(`r${i}`, { size: { type: 'text', value: `M${i % 12}` } }, { title: ` Part ${i}` }));
    const text = await snapshotText({ name: 'Tools', nodes, records, future: { kept: [1.5] } }, 'tools');
    const tools = { id: 'tools', text, checksum: JSON.parse(text).checksum as string };
    serveCatalogs(a, tools);
    await startedStore();
    const asWritten = new CatalogStore(bridge, clock);
    await asWritten.init();
    // White space between the tokens: the same snapshots, no longer in canonical form.
    for (const catalog of [a, tools]) {
      const name = snapshotFileName(catalog.id, catalog.checksum);
      bridge.files.set(name, JSON.stringify(JSON.parse(bridge.files.get(name)!), null, 1));
    }
    const rewritten = new CatalogStore(bridge, clock);
    await rewritten.init();
    expect(rewritten.snapshots().size).toBe(2);
    expect(asWritten.snapshots()).toEqual(rewritten.snapshots());
    const answers = (store: CatalogStore) => ['wrench 12', 'part', 'item 1', 'm7'].map((query) => store.library().search(query).map((item) => item.key));
    expect(answers(asWritten).every((keys) => keys.length > 0)).toBe(true);
    expect(answers(asWritten)).toEqual(answers(rewritten));
    const tree = (store: CatalogStore) => store.library().children('tools/tools').map((item) => [item.key, item.label]);
    expect(tree(asWritten)).toHaveLength(400);
    expect(tree(asWritten)).toEqual(tree(rewritten));
  });

  it('counts a corrupt cached snapshot as absent and downloads it again', async () => {
    serveCatalogs(a, b);
    await startedStore();
    bridge.files.set(snapshotFileName('a', a.checksum), a.text.replace('item 1', 'item 9'));
    bridge.api.mockClear();
    const store = new CatalogStore(bridge, clock);
    await store.init();
    expect(store.catalogs()[0]!.unavailable).toBe(NOT_DOWNLOADED);
    await store.sync();
    expect(snapshotRequests()).toEqual(['GET /v1/catalogs/a/snapshot']);
    expect(bridge.files.get(snapshotFileName('a', a.checksum))).toBe(a.text);
    expect(store.status().state).toBe('ready');
  });

  it.each([
    ['missing', undefined],
    ['empty', ''],
    ['not JSON', '{"format":'],
    ['of another format', '{"format":2}'],
  ])('treats a %s index as no index', async (_case, text) => {
    if (text !== undefined) bridge.files.set('index.json', text);
    bridge.answers.set('GET /v1/manifest', () => new Promise(() => undefined));
    const store = new CatalogStore(bridge, clock);
    await store.init();
    expect(store.status()).toEqual({ state: 'syncing', message: DOWNLOADING });
    expect(store.index()).toBeNull();
  });
});

describe('sync outcomes per catalog', () => {
  it('keeps, downloads, drops, keeps outdated and leaves undownloaded in one run', async () => {
    const c = await testCatalog('c');
    const d = await testCatalog('d');
    serveCatalogs(a, b, c, d);
    const store = await startedStore();
    const b2 = await testCatalog('b', 2);
    const c2 = await testCatalog('c', 2);
    const e = await testCatalog('e');
    bridge.serveManifest([
      entryOf(a),
      entryOf(b2),
      entryOf(c2, { name: 'Renamed', accessUntil: '2031-01-01T00:00:00Z' }),
      entryOf(e, { schemaVersion: 2 }),
    ]);
    bridge.serveSnapshot(b2);
    bridge.answer('GET', '/v1/catalogs/c/snapshot', 500);
    bridge.answer('GET', '/v1/catalogs/d/snapshot', 404); // d is no longer in the manifest either way
    bridge.api.mockClear();
    time += 60_000;
    await store.sync();

    expect(snapshotRequests()).toEqual(['GET /v1/catalogs/b/snapshot', 'GET /v1/catalogs/c/snapshot']);
    const entries = bridge.index()['catalogs'] as Record<string, unknown>[];
    expect(entries.map((entry) => [entry['catalogId'], entry['checksum'], entry['file']])).toEqual([
      ['a', a.checksum, snapshotFileName('a', a.checksum)],
      ['b', b2.checksum, snapshotFileName('b', b2.checksum)],
      ['c', c.checksum, snapshotFileName('c', c.checksum)],
      ['e', e.checksum, ''],
    ]);
    expect(entries[2]).toMatchObject({ name: 'Renamed', accessUntil: '2031-01-01T00:00:00Z' });
    expect([...store.outdated()]).toEqual(['c']);
    expect(store.catalogs().map((s) => [s.catalogId, s.outdated, s.unavailable])).toEqual([
      ['a', false, undefined],
      ['b', false, undefined],
      ['c', true, undefined],
      ['e', false, NEEDS_NEWER_APP],
    ]);
    expect(store.status()).toEqual({ state: 'error', message: '2 catalogs could not be updated. Retrying later.', lastSyncedAt: time });
    expect([...bridge.files.keys()].filter((name) => name.startsWith('snapshot-')).sort()).toEqual(
      [snapshotFileName('a', a.checksum), snapshotFileName('b', b2.checksum), snapshotFileName('c', c.checksum)].sort(),
    );
  });

  it('drops a catalog answered with 403 and sweeps its file', async () => {
    serveCatalogs(a, b);
    const store = await startedStore();
    const b2 = await testCatalog('b', 2);
    bridge.serveManifest([entryOf(a), entryOf(b2)]);
    bridge.answer('GET', '/v1/catalogs/b/snapshot', 403);
    await store.sync();
    expect(store.catalogs().map((s) => s.catalogId)).toEqual(['a']);
    expect(bridge.files.has(snapshotFileName('b', b.checksum))).toBe(false);
    expect(store.status()).toEqual({ state: 'ready', lastSyncedAt: T0 });
  });

  it('keeps the old snapshot of a catalog answered with 500', async () => {
    serveCatalogs(a, b);
    const store = await startedStore();
    const b2 = await testCatalog('b', 2);
    bridge.serveManifest([entryOf(a), entryOf(b2, { version: 2 })]);
    bridge.answer('GET', '/v1/catalogs/b/snapshot', 500);
    await store.sync();
    expect(store.status()).toEqual({ state: 'error', message: '1 catalog could not be updated. Retrying later.', lastSyncedAt: T0 });
    expect(store.catalogs()[1]).toMatchObject({ catalogId: 'b', version: 1, outdated: true, unavailable: undefined });
    expect(store.library().catalogCount).toBe(2);
    expect(bridge.files.has(snapshotFileName('b', b.checksum))).toBe(true);
  });

  it.each([
    ['a 500', () => bridge.answer('GET', '/v1/catalogs/b/snapshot', 500)],
    ['a refused snapshot', () => bridge.answer('GET', '/v1/catalogs/b/snapshot', 200, a.text)],
    ['a failed write', () => bridge.failingWrites.add(snapshotFileName('b', b.checksum))],
  ])('gives a new catalog with %s an empty file', async (_case, arrange) => {
    serveCatalogs(a, b);
    arrange();
    const store = await startedStore();
    expect((bridge.index()['catalogs'] as { file: string }[]).map((entry) => entry.file)).toEqual([snapshotFileName('a', a.checksum), '']);
    expect(store.catalogs()[1]!.unavailable).toBe(NOT_DOWNLOADED);
    expect(store.status().message).toBe('1 catalog could not be updated. Retrying later.');
  });

  it('logs why a downloaded snapshot was rejected', async () => {
    bridge.serveManifest([entryOf(b)]);
    bridge.answer('GET', '/v1/catalogs/b/snapshot', 200, a.text);
    await startedStore();
    expect(console.warn).toHaveBeenCalledWith('snapshot for b rejected: Snapshot belongs to a different catalog');
  });

  it('uses the first of two manifest entries for one catalog, with a warning', async () => {
    const b2 = await testCatalog('b', 2);
    bridge.serveManifest([entryOf(b), entryOf(b2)]);
    bridge.serveSnapshot(b);
    const store = await startedStore();
    expect(store.catalogs().map((s) => s.catalogId)).toEqual(['b']);
    expect(store.index()!.catalogs[0]!.checksum).toBe(b.checksum);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('catalog b more than once'));
  });

  it('fetches everything again for another account and starts its highest time afresh', async () => {
    serveCatalogs(a, b);
    const store = await startedStore();
    time = T0 - 1_000;
    bridge.account = { ...ACCOUNT, uid: 'u2' };
    serveCatalogs(a, b);
    bridge.api.mockClear();
    // The device still holds u1 in memory; the manifest says u2.
    await store.sync();
    expect(snapshotRequests()).toHaveLength(2);
    expect(store.index()).toMatchObject({ uid: 'u2', maxSeenLocal: T0 - 1_000 });
  });

  it('removes stray snapshot files only, and a failing listing changes nothing else', async () => {
    bridge.files.set('snapshot-old-0123456789abcdef.json', '{}');
    bridge.files.set('notes.json', '{}');
    serveCatalogs(a);
    await startedStore();
    expect([...bridge.files.keys()].sort()).toEqual(['index.json', 'notes.json', snapshotFileName('a', a.checksum)]);

    bridge.cacheList.mockRejectedValueOnce('Could not list cache: denied');
    const store = await startedStore();
    expect(store.status().state).toBe('ready');
  });
});

describe('manifest answers', () => {
  it.each([
    [{ message: 'Please update to 2.0.' }, 'Please update to 2.0.'],
    [{ message: '' }, UPDATE_NEEDED],
    [{ message: 'x'.repeat(501) }, UPDATE_NEEDED],
    ['not json', UPDATE_NEEDED],
  ])('426 with %j shows %s and asks for an update check', async (body, message) => {
    bridge.answer('GET', '/v1/manifest', 426, body);
    const store = await startedStore();
    expect(store.status()).toEqual({ state: 'error', message });
    expect(bridge.checkUpdate).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a build with a release channel', async () => ({ configured: true, managed: false, available: false, version: null }), UPDATE_NEEDED],
    ['a build without one', async () => ({ configured: false, managed: false, available: false, version: null }), INSTALL_NEWER_VERSION],
    ['an unknown update status', async () => Promise.reject('Updates are unavailable.'), UPDATE_NEEDED],
  ])('426 without a message in %s says what will bring the new version', async (_case, updateStatus, message) => {
    bridge.updateStatus.mockImplementation(updateStatus);
    bridge.answer('GET', '/v1/manifest', 426, '');
    const store = await startedStore();
    expect(store.status()).toEqual({ state: 'error', message });
    bridge.answer('GET', '/v1/manifest', 426, { message: 'Please update to 2.0.' });
    await store.sync();
    expect(store.status()).toEqual({ state: 'error', message: 'Please update to 2.0.' });
  });

  it('426 with a message of exactly 500 characters shows it', async () => {
    bridge.answer('GET', '/v1/manifest', 426, { message: 'y'.repeat(500) });
    expect((await startedStore()).status().message).toBe('y'.repeat(500));
  });

  it('401 signs the device out, forgets the catalogs and keeps its message through the next init', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.answer('GET', '/v1/manifest', 401);
    bridge.account = { signedIn: false, email: null, uid: null, deviceId: null };
    // sign_out announces the change before it answers.
    bridge.signOut.mockImplementationOnce(() => store.init());
    await store.sync();
    expect(bridge.signOut).toHaveBeenCalledTimes(1);
    expect(store.status()).toEqual({ state: 'signedOut', message: SIGNED_OUT_BY_SERVICE });
    expect(store.account()).toEqual({ signedIn: false, email: null, uid: null, deviceId: null });
    expect(store.index()).toBeNull();
    expect(store.library().catalogCount).toBe(0);
    expect(bridge.files.has('index.json')).toBe(true);
  });

  it('a local "not-signed-in" gives the signed-out status without a message', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.answers.set('GET /v1/manifest', { error: { code: 'not-signed-in', message: 'Not signed in.' } });
    await store.sync();
    expect(store.status()).toEqual({ state: 'signedOut' });
    expect(store.index()).toBeNull();
    expect(bridge.signOut).not.toHaveBeenCalled();
  });

  it.each([
    [500, 'Sync failed (server error 500).'],
    [200, 'The server sent an unexpected response.'],
  ])('answer %i keeps the catalogs and says %s', async (status, message) => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.answer('GET', '/v1/manifest', status, { serverTime: 'yesterday' });
    time += 5_000;
    await store.sync();
    expect(store.status()).toEqual({ state: 'error', message, lastSyncedAt: T0 });
    expect(store.library().catalogCount).toBe(1);
  });

  it('a transport failure is "offline" while access holds, then "locked" with the reason', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.answers.delete('GET /v1/manifest');
    await store.sync();
    expect(store.status()).toEqual({ state: 'offline', message: OFFLINE, lastSyncedAt: T0 });
    time += 3_600_001;
    store.touch();
    expect(store.status().state).toBe('offline');
    expect(store.catalogs()[0]!.unavailable).toBe(OFFLINE_TOO_LONG);
    await store.sync();
    expect(store.status()).toEqual({ state: 'locked', message: OFFLINE_TOO_LONG, lastSyncedAt: T0 });
  });

  it('a transport failure without an index is "locked" with the transport message', async () => {
    const store = await startedStore();
    expect(store.status()).toEqual({ state: 'locked', message: 'The service could not be reached.' });
  });
});

describe('sync triggers', () => {
  it('shares one run between calls made while it runs', async () => {
    serveCatalogs(a);
    const store = new CatalogStore(bridge, clock);
    await store.init();
    await Promise.all([store.sync(), store.sync(), store.init()]);
    expect(bridge.requests().filter((path) => path === 'GET /v1/manifest')).toHaveLength(1);
  });

  it('syncIfStale runs at exactly the age given and not a millisecond before', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.api.mockClear();
    time = T0 + 299_999;
    await store.syncIfStale(300_000);
    expect(bridge.api).not.toHaveBeenCalled();
    time = T0 + 300_000;
    await store.syncIfStale(300_000);
    expect(bridge.requests()).toEqual(['GET /v1/manifest']);
  });

  it('does nothing while no account is signed in', async () => {
    bridge.account = { signedIn: true, email: 'x', uid: null, deviceId: 'd' };
    const store = await startedStore();
    expect(store.status()).toEqual({ state: 'signedOut' });
    expect(bridge.api).not.toHaveBeenCalled();
  });
});

describe('failures that keep what the store holds', () => {
  it('an index that cannot be written fails the sync with a sentence and keeps the verified catalogs in memory', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    const b2 = await testCatalog('b');
    bridge.serveManifest([entryOf(a), entryOf(b2)]);
    bridge.serveSnapshot(b2);
    bridge.failingWrites.add('index.json');
    const failure = 'Could not save index.json: disk full';
    time += 5_000;
    await expect(store.sync()).rejects.toBe(failure);
    expect(store.status()).toEqual({ state: 'error', message: notSavedMessage(failure), lastSyncedAt: T0 + 5_000 });
    expect(store.library().catalogCount).toBe(2);
    expect(JSON.parse(bridge.files.get('index.json')!)['catalogs']).toHaveLength(1);
  });

  it('a cache that cannot be written ends every sync, and nothing verified is downloaded again', async () => {
    serveCatalogs(a, b);
    bridge.failingWrites.add('index.json');
    const store = new CatalogStore(bridge, clock);
    await store.init();
    await expect(store.sync()).rejects.toBe('Could not save index.json: disk full');
    expect(store.status()).toMatchObject({ state: 'error', lastSyncedAt: T0 });
    expect(store.catalogs().map((c) => c.unavailable)).toEqual([undefined, undefined]);
    expect(snapshotRequests()).toHaveLength(2);
    time += 60_000;
    await expect(store.sync()).rejects.toBe('Could not save index.json: disk full');
    expect(snapshotRequests()).toHaveLength(2);
    expect(bridge.files.has(snapshotFileName('a', a.checksum))).toBe(true);
  });

  it('a failing sign_out goes to the caller and nothing is forgotten', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.signOutError = 'Could not sign out.';
    await expect(store.signOut()).rejects.toBe('Could not sign out.');
    expect(store.index()).not.toBeNull();
    expect(store.status().state).toBe('ready');
    bridge.signOutError = undefined;
    await store.signOut();
    expect(store.status()).toEqual({ state: 'signedOut' });
    expect(store.catalogs()).toEqual([]);
  });

  it('a sync running at sign-out writes nothing and restores nothing', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    const release = bridge.holdManifest();
    time += 1_000;
    const running = store.sync();
    bridge.writes.length = 0;
    await store.signOut();
    release();
    await running;
    expect(bridge.writes).toEqual([]);
    expect(store.index()).toBeNull();
    expect(store.status()).toEqual({ state: 'signedOut' });
  });

  // The native side clears the cache while sign_out runs; a snapshot or a touch that comes in
  // before its answer must not put the old account's files back.
  it.each([
    ['the snapshot arrives before sign_out answers', true],
    ['sign_out answers before the snapshot arrives', false],
  ])('a sync running at sign-out writes nothing into the cleared cache when %s', async (_case, snapshotFirst) => {
    serveCatalogs(a);
    const store = await startedStore();
    const a2 = await testCatalog('a', 2);
    bridge.serveManifest([entryOf(a2)]);
    const snapshot = bridge.hold('GET', '/v1/catalogs/a/snapshot');
    const signOut = deferred<void>();
    bridge.signOut.mockImplementationOnce(() => signOut.promise);
    time += 700_000;
    const running = store.sync();
    await until(() => snapshotRequests().length === 1);

    const out = store.signOut();
    bridge.files.clear();
    time += 700_000;
    store.touch();
    const answerSnapshot = () => snapshot.resolve({ status: 200, body: a2.text });
    if (snapshotFirst) {
      answerSnapshot();
      await running;
      signOut.resolve();
      await out;
    } else {
      signOut.resolve();
      await out;
      answerSnapshot();
      await running;
    }

    expect([...bridge.files.keys()]).toEqual([]);
    expect(store.status()).toEqual({ state: 'signedOut' });
    expect(store.catalogs()).toEqual([]);
  });

  it('a sign-out that fails after a wait puts everything back, and a stale sync stays stopped', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    const before = { index: store.index(), status: store.status(), account: store.account() };
    const manifest = bridge.hold('GET', '/v1/manifest');
    const signOut = deferred<void>();
    bridge.signOut.mockImplementationOnce(() => signOut.promise);
    time += 1_000;
    const running = store.sync();
    const out = store.signOut();
    expect(store.account()?.signedIn).toBe(false);
    expect(store.library().catalogCount).toBe(0);
    await store.sync();
    expect(bridge.requests().filter((path) => path === 'GET /v1/manifest')).toHaveLength(2);

    signOut.reject('Could not clear cache: busy');
    await expect(out).rejects.toBe('Could not clear cache: busy');
    expect({ index: store.index(), status: store.status(), account: store.account() }).toEqual(before);
    expect(store.library().catalogCount).toBe(1);
    bridge.writes.length = 0;
    manifest.resolve({ status: 503, body: '' });
    await running;
    expect(store.status()).toEqual(before.status);
    expect(bridge.writes).toEqual([]);
  });

  it('a sync of the previous account does not overwrite the next one', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    const release = bridge.holdManifest();
    const running = store.sync();
    bridge.account = { ...ACCOUNT, uid: 'u2' };
    bridge.answers.set('GET /v1/manifest', { status: 503, body: '' });
    await store.init();
    await store.sync();
    release();
    await running;
    expect(store.index()).toBeNull();
    expect(store.status()).toEqual({ state: 'error', message: 'Sync failed (server error 503).' });
    expect(bridge.requests().filter((path) => path === 'GET /v1/manifest')).toHaveLength(3);
  });
});

describe('clock rollback lock', () => {
  it('locks every catalog more than 600,000 ms below the highest time seen, through a sync, until the clock returns', async () => {
    serveCatalogs(a, b);
    const store = await startedStore();
    time = T0 + 3_000_000;
    store.touch();
    time = T0 + 3_000_000 - 600_000;
    store.touch();
    expect(store.access()).toEqual({ ok: true });
    time -= 1;
    store.touch();
    expect(store.catalogs().map((s) => s.unavailable)).toEqual([CLOCK_CHANGED, CLOCK_CHANGED]);
    expect(store.library().catalogCount).toBe(0);
    await store.sync();
    expect(store.status().state).toBe('ready');
    expect(store.index()!.maxSeenLocal).toBe(T0 + 3_000_000);
    expect(store.access().ok).toBe(false);
    time = T0 + 2_400_000;
    store.touch();
    expect(store.library().catalogCount).toBe(2);
  });

  // A clock that ran ahead (a dual-boot machine, say) and was then put right.
  it.each([
    ['agrees with the clock', 0, true],
    ['is 600,000 ms ahead of it', 600_000, true],
    ['is 600,000 ms behind it', -600_000, true],
    ['is 600,001 ms behind it', -600_001, false],
  ])('a sync whose service time %s (%i ms) lifts the lock of a corrected clock: %s', async (_case, offset, lifted) => {
    serveCatalogs(a, b);
    const store = await startedStore();
    time = T0 + 7_200_000;
    store.touch();
    time = T0 + 60_000;
    store.touch();
    expect(store.access()).toEqual({ ok: false, reason: CLOCK_CHANGED });
    bridge.serveManifest([entryOf(a), entryOf(b)], { serverTime: new Date(time + offset).toISOString() });
    await store.sync();
    expect(store.library().catalogCount).toBe(lifted ? 2 : 0);
    expect(bridge.index()['maxSeenLocal']).toBe(lifted ? T0 + 60_000 : T0 + 7_200_000);

    // Offline, the lock still guards a clock moved back after that sync.
    bridge.answers.delete('GET /v1/manifest');
    const restarted = new CatalogStore(bridge, clock);
    time += 1_000;
    await restarted.init();
    await restarted.sync();
    expect(restarted.library().catalogCount).toBe(lifted ? 2 : 0);
    time -= 700_000;
    restarted.touch();
    expect(restarted.access()).toEqual({ ok: false, reason: CLOCK_CHANGED });
  });

  it('writes the advanced highest time at most once per 600,000 ms', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.writes.length = 0;
    for (const step of [300_000, 600_000, 600_001, 900_000, 1_200_001, 1_200_002]) {
      time = T0 + step;
      store.touch();
    }
    await Promise.resolve();
    expect(bridge.writes).toEqual(['index.json', 'index.json']);
    expect(bridge.index()['maxSeenLocal']).toBe(T0 + 1_200_002);
    expect(store.index()!.maxSeenLocal).toBe(T0 + 1_200_002);
  });
});

describe('user state', () => {
  it('pins up to 30, dropping the oldest, and keeps 30 recent keys, most recent first', async () => {
    const store = await startedStore();
    for (let i = 0; i < 31; i++) store.togglePin(`k${i}`);
    expect(store.pinned()).toHaveLength(30);
    expect(store.pinned()[0]).toBe('k1');
    store.togglePin('k5');
    expect(store.pinned()).not.toContain('k5');
    for (let i = 0; i < 32; i++) store.recordUse(`k${i}`);
    store.recordUse('k10');
    expect(store.recent()).toHaveLength(30);
    expect(store.recent().slice(0, 2)).toEqual(['k10', 'k31']);
    expect(store.recent().filter((key) => key === 'k10')).toHaveLength(1);
  });

  it('ignores a file of another account and writes a fresh one at the first change', async () => {
    bridge.files.set('user-state.json', JSON.stringify({ uid: 'u9', pinned: ['x'], recent: [], disabled: ['a'] }));
    const store = await startedStore();
    expect(store.pinned()).toEqual([]);
    store.setEnabled('b', false);
    store.setEnabled('b', false);
    expect(bridge.files.get('user-state.json')).toBe('{"uid":"u1","pinned":[],"recent":[],"disabled":["b"]}');
  });

  it('treats a file with 31 pinned keys as absent', async () => {
    const pinned = Array.from({ length: 31 }, (_, i) => `k${i}`);
    bridge.files.set('user-state.json', JSON.stringify({ uid: 'u1', pinned, recent: [], disabled: [] }));
    expect((await startedStore()).pinned()).toEqual([]);
  });

  it('a disabled catalog leaves the library and comes back when enabled', async () => {
    serveCatalogs(a, b);
    const store = await startedStore();
    store.setEnabled('a', false);
    expect(store.catalogs()[0]).toMatchObject({ catalogId: 'a', enabled: false, unavailable: undefined });
    expect(store.library().sources.map((source) => source.catalogId)).toEqual(['b']);
    store.setEnabled('a', true);
    const library = store.library();
    expect(library.catalogCount).toBe(2);
    // A touch that changes nothing usable keeps the library and its search index.
    time += 1_000;
    store.touch();
    expect(store.library()).toBe(library);
  });

  it('writes nothing once everything is forgotten', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    await store.signOut();
    bridge.writes.length = 0;
    time += 3_600_000;
    store.touch();
    store.togglePin('k');
    expect(bridge.writes).toEqual([]);
  });
});

describe('resolve', () => {
  const fresh = { id: 'r1', type: 'price', title: '  Fresh  ', fields: {}, verification: { status: 'verified' } };
  const answer = { record: fresh, version: 3, resolvedAt: '2030-01-01T00:00:00Z' };

  it('gives the current record, trimmed, and changes nothing else', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.answer('POST', '/v1/resolve', 200, answer);
    const index = store.index();
    await expect(store.resolve('a', 'r1')).resolves.toMatchObject({ id: 'r1', title: 'Fresh' });
    expect(bridge.api).toHaveBeenLastCalledWith('POST', '/v1/resolve', { catalogId: 'a', recordId: 'r1' });
    expect(store.index()).toBe(index);
  });

  it.each([
    ['a network failure', { error: { code: 'network', message: 'timed out' } }, 'Couldn’t reach the server to get the current value. Check your connection and try again.'],
    ['another transport failure', { error: { code: 'config', message: 'Bad service address.' } }, 'Bad service address.'],
    ['403', { status: 403, body: '' }, 'This information is no longer available to you.'],
    ['404', { status: 404, body: '' }, 'This information is no longer available to you.'],
    ['500', { status: 500, body: '' }, 'The current value could not be loaded (500).'],
    ['another record', { status: 200, body: JSON.stringify({ ...answer, record: { ...fresh, id: 'r2' } }) }, 'The server sent an unexpected response.'],
    ['an answer without its version', { status: 200, body: JSON.stringify({ record: fresh, resolvedAt: answer.resolvedAt }) }, 'The server sent an unexpected response.'],
  ])('fails on %s', async (_case, reply, message) => {
    const store = new CatalogStore(bridge, clock);
    bridge.answers.set('POST /v1/resolve', reply);
    await expect(store.resolve('a', 'r1')).rejects.toMatchObject({ name: 'ResolveError', message });
  });

  it('401 signs the device out before failing', async () => {
    serveCatalogs(a);
    const store = await startedStore();
    bridge.answer('POST', '/v1/resolve', 401);
    await expect(store.resolve('a', 'r1')).rejects.toThrow('This computer was signed out. Sign in again from Settings.');
    expect(bridge.signOut).toHaveBeenCalledTimes(1);
    expect(store.status()).toEqual({ state: 'signedOut', message: SIGNED_OUT_BY_SERVICE });
    expect(store.library().catalogCount).toBe(0);
  });
});
