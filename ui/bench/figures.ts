// The page's search, verification and store figures, measured the same way in every engine: the
// caller gives the engine's name and where the lines go.
import { pageTurns } from '../src/app/catalog/page-turns';
import { verifySnapshot, type VerifiedSnapshot, type VerifyResult } from '../src/app/catalog/snapshot';
import { useTurnScheduler } from '../src/app/catalog/turns';
import { Library } from '../src/app/library/library';
import { CatalogStore } from '../src/app/store/catalog-store';
import { BenchBridge } from './bench-bridge';
import { QUERIES, syntheticSnapshot } from './synthetic';

// In a page (the webview, Chromium) long work takes the turns the page itself takes.
if (typeof window !== 'undefined' && globalThis === window) useTurnScheduler(pageTurns(window));

const SEARCH_SIZES = [1_000, 10_000, 100_000];
const QUERY_ROUNDS = 5;
const VERIFY_ROUNDS = 3;
const STORE_CATALOGS = 20;
const STORE_RECORDS = 5_000;
const STORE_ROUNDS = 3;

type Log = (line: string) => void;

// Counts the workers the page's code starts, and those that failed, for the figures to say which
// way the checks went.
const workers = { started: 0, failed: 0 };
const NativeWorker = (globalThis as { Worker?: typeof Worker }).Worker;
if (NativeWorker) {
  globalThis.Worker = class extends NativeWorker {
    constructor(...args: ConstructorParameters<typeof Worker>) {
      super(...args);
      workers.started++;
      this.addEventListener('error', () => workers.failed++);
    }
  };
}

function checksWhere(): string {
  if (!NativeWorker) return 'no Worker here: checks on the page thread';
  return `checks in workers: ${workers.started} started, ${workers.failed} failed`;
}

function percentile(sorted: readonly number[], share: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)]!;
}

function median(values: readonly number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
}

function timed<T>(run: () => T): [T, number] {
  const start = performance.now();
  const result = run();
  return [result, performance.now() - start];
}

async function timedAsync(run: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

/** The longest stretch for which the thread could run nothing else, and the part of the run it fell in. */
interface Stretch {
  ms: number;
  during: string;
}

/**
 * The longest stretch for which the thread could run nothing else while `run` went on: a chain of
 * zero-delay timers notes every gap between two of its turns. `run` names the part it is in, so
 * that the figure says where the stretch fell.
 */
async function longestStretch(run: (part: (name: string) => void) => Promise<unknown>): Promise<Stretch> {
  const longest: Stretch = { ms: 0, during: '' };
  let during = '';
  let last = performance.now();
  let ticking = true;
  const note = () => {
    const now = performance.now();
    if (now - last > longest.ms) Object.assign(longest, { ms: now - last, during });
    last = now;
  };
  // The timer already set when the run ends must not note the time after it.
  const tick = () => {
    if (!ticking) return;
    note();
    setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  await run((name) => (during = name));
  ticking = false;
  note();
  return longest;
}

function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code >= 0xd800 && code < 0xdc00 ? 2 : 3;
  }
  return bytes;
}

/** The verified snapshot and the median verification time. */
async function timedVerify(text: string, checksum: string): Promise<[VerifiedSnapshot, number]> {
  const times: number[] = [];
  let verified: VerifyResult | undefined;
  for (let round = 0; round < VERIFY_ROUNDS; round++) {
    const start = performance.now();
    verified = await verifySnapshot(text, { catalogId: 'workshop', checksum });
    times.push(performance.now() - start);
  }
  if (!verified?.ok) throw new Error(verified?.reason);
  return [verified.snapshot, median(times)];
}

async function searchFiguresAt(recordCount: number, engine: string): Promise<string> {
  const { text, unsortedText, checksum } = await syntheticSnapshot(recordCount);
  const [snapshot, verifyMs] = await timedVerify(text, checksum);
  const megabytes = utf8Length(text) / 1_048_576;
  const [library, libraryMs] = timed(() => new Library([snapshot]));
  // The index as the app builds it: lazily, from the library's documents one at a time.
  const [index, indexMs] = timed(() => library.searchIndex);
  for (const query of QUERIES) index.search(query); // warm-up
  const times: number[] = [];
  for (let round = 0; round < QUERY_ROUNDS; round++) {
    for (const query of QUERIES) times.push(timed(() => index.search(query))[1]);
  }
  times.sort((a, b) => a - b);
  // Last, so that its garbage does not weigh on the figures above.
  const unsortedMs = (await timedVerify(unsortedText, checksum))[1];
  return [
    `[${engine}] ${recordCount.toLocaleString('en-US')} records (${megabytes.toFixed(1)} MB snapshot, ${index.dict.length} tokens):`,
    `  verify (median of ${VERIFY_ROUNDS}) ${verifyMs.toFixed(0)} ms = ${(megabytes / (verifyMs / 1000)).toFixed(1)} MB/s;` +
      ` members not in canonical order ${unsortedMs.toFixed(0)} ms = ${(megabytes / (unsortedMs / 1000)).toFixed(1)} MB/s`,
    `  library ${libraryMs.toFixed(1)} ms, index build ${indexMs.toFixed(1)} ms`,
    `  query median ${percentile(times, 0.5).toFixed(2)} ms, p95 ${percentile(times, 0.95).toFixed(2)} ms, max ${times.at(-1)!.toFixed(2)} ms`,
  ].join('\n');
}

export async function searchFigures(engine: string, log: Log, sizes = SEARCH_SIZES): Promise<void> {
  for (const size of sizes) log(await searchFiguresAt(size, engine));
}

async function storeCatalogs() {
  const made = [];
  for (let i = 0; i < STORE_CATALOGS; i++) {
    const id = `catalog${i}`;
    const { text, checksum } = await syntheticSnapshot(STORE_RECORDS, i + 1, id);
    made.push({ id, checksum, text });
  }
  return made;
}

/**
 * The first index build of a process, over the store's catalogs, as the first search after a start
 * makes it; then one more, with the engine warmed up. Meant to run before any other figure.
 */
export async function indexBuildFigures(engine: string, log: Log): Promise<void> {
  const sources: VerifiedSnapshot[] = [];
  for (const { id, text, checksum } of await storeCatalogs()) {
    const verified = await verifySnapshot(text, { catalogId: id, checksum });
    if (!verified.ok) throw new Error(verified.reason);
    sources.push(verified.snapshot);
  }
  // The tree and the index over it, timed apart: together they are what the first search waits for.
  // Copies of the sources have no index parts yet, so each build indexes every catalog.
  const build = (over: readonly VerifiedSnapshot[]) => {
    const [library, treeMs] = timed(() => new Library(over));
    const indexMs = timed(() => library.searchIndex)[1];
    return `${(treeMs + indexMs).toFixed(0)} ms (tree ${treeMs.toFixed(0)} + index ${indexMs.toFixed(0)})`;
  };
  const first = build(sources);
  const again = build(sources.map((source) => ({ ...source })));
  // A library over catalogs already indexed, as after one is switched off, joins their parts.
  const joined = build(sources.slice(1));
  log(
    `[${engine}] index build, ${STORE_CATALOGS} catalogs × ${STORE_RECORDS.toLocaleString('en-US')} records:` +
      ` first in the process ${first}, again ${again}; ${STORE_CATALOGS - 1} of them already indexed ${joined}`,
  );
}

/** The store's catalogs verified one after another, as a sync verifies its downloads. */
export async function verifyFigures(engine: string, log: Log): Promise<void> {
  const made = await storeCatalogs();
  const megabytes = made.reduce((sum, catalog) => sum + utf8Length(catalog.text), 0) / 1_048_576;
  const times: number[] = [];
  for (let round = 0; round < VERIFY_ROUNDS; round++) {
    times.push(
      await timedAsync(async () => {
        for (const { id, text, checksum } of made) {
          const verified = await verifySnapshot(text, { catalogId: id, checksum });
          if (!verified.ok) throw new Error(verified.reason);
        }
      }),
    );
  }
  const ms = median(times);
  log(
    `[${engine}] verify ${STORE_CATALOGS} catalogs × ${STORE_RECORDS.toLocaleString('en-US')} records (${megabytes.toFixed(1)} MB) one at a time,` +
      ` median of ${VERIFY_ROUNDS}: ${ms.toFixed(0)} ms = ${(megabytes / (ms / 1000)).toFixed(1)} MB/s`,
  );
}

function manifestEntry({ id, checksum }: { id: string; checksum: string }) {
  return { catalogId: id, orgId: 'org1', orgName: 'Org One', name: `Catalog ${id}`, version: 1, checksum, schemaVersion: 1, accessUntil: null };
}

/** A full sync into the bridge's cache, timed; the store is let go when it returns. */
async function timedSync(bridge: BenchBridge): Promise<number> {
  const syncing = new CatalogStore(bridge);
  return timedAsync(async () => {
    await syncing.init();
    await syncing.sync();
    syncing.library();
  });
}

export async function storeFigures(engine: string, log: Log): Promise<void> {
  const made = await storeCatalogs();
  const megabytes = made.reduce((sum, catalog) => sum + utf8Length(catalog.text), 0) / 1_048_576;
  const figures = { sync: [] as number[], cache: [] as number[], library: [] as number[], search: [] as number[], parse: [] as number[] };
  const stretches: Stretch[] = [];
  for (let round = 0; round < STORE_ROUNDS; round++) {
    const bridge = new BenchBridge();
    bridge.serve('GET', '/v1/manifest', {
      serverTime: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
      offlineGraceSeconds: 3600,
      account: { uid: 'u1', email: 'ana@example.test' },
      catalogs: made.map(manifestEntry),
    });
    for (const catalog of made) bridge.serve('GET', `/v1/catalogs/${catalog.id}/snapshot`, catalog.text);
    // The syncing store is let go before the start is timed: a page that starts holds no other
    // store, and the collector would otherwise mark both.
    figures.sync.push(await timedSync(bridge));
    // Start offline: the manifest never answers, so only the cache is read.
    bridge.answers.set('GET /v1/manifest', () => new Promise(() => undefined));
    const cached = [...bridge.files.values()];
    figures.parse.push(timed(() => cached.map((text) => JSON.parse(text)))[1]);
    const starting = new CatalogStore(bridge);
    stretches.push(await longestStretch(async (part) => {
      part('read and verify');
      figures.cache.push(await timedAsync(() => starting.init()));
      part('library');
      figures.library.push(timed(() => starting.library())[1]);
      // The index is built in turns after the start; the first search is answered once it is.
      part('index and first search');
      figures.search.push(
        await timedAsync(async () => {
          await starting.library().prepareSearch();
          starting.library().search('torque wrench');
        }),
      );
    }));
    if (starting.library().catalogCount !== STORE_CATALOGS) throw new Error('cache start lost catalogs');
  }
  const ms = (values: number[]) => `${median(values).toFixed(0)} ms`;
  const toFirstSearch = median(figures.cache) + median(figures.library) + median(figures.search);
  log(
    [
      `[${engine}] store: ${STORE_CATALOGS} catalogs × ${STORE_RECORDS.toLocaleString('en-US')} records (${megabytes.toFixed(1)} MB), median of ${STORE_ROUNDS}:`,
      `  full sync (download, verify, write, index, library) ${ms(figures.sync)}`,
      `  start from cache: read and verify ${ms(figures.cache)} + library ${ms(figures.library)} + index in turns and first search ${ms(figures.search)}` +
        ` = ${toFirstSearch.toFixed(0)} ms = ${(toFirstSearch / median(figures.parse)).toFixed(2)} × JSON.parse of the cached files (${ms(figures.parse)})`,
      `  longest stretch without a turn for anything else, from cache to first search: ${ms(stretches.map((stretch) => stretch.ms))}` +
        ` (each round's: ${stretches.map((stretch) => `${stretch.ms.toFixed(0)} ms in ${stretch.during}`).join(', ')})`,
      `  ${checksWhere()}`,
    ].join('\n'),
  );
}
