import { it } from 'vitest';
import { CatalogStore } from '../src/app/store/catalog-store';
import { FakeBridge, entryOf } from '../src/app/store/fake-bridge';
import { syntheticSnapshot } from './synthetic';

const CATALOGS = 20;
const RECORDS = 5_000;
const ROUNDS = 3;

async function catalogs() {
  const made = [];
  for (let i = 0; i < CATALOGS; i++) {
    const id = `catalog${i}`;
    const { text, checksum } = await syntheticSnapshot(RECORDS, i + 1, id);
    made.push({ id, checksum, text });
  }
  return made;
}

async function timed(run: () => Promise<unknown> | unknown): Promise<number> {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
}

it('prints store sync and start-from-cache figures', async () => {
  const made = await catalogs();
  const megabytes = made.reduce((sum, catalog) => sum + catalog.text.length, 0) / 1_048_576;
  const figures = { sync: [] as number[], cache: [] as number[], library: [] as number[], search: [] as number[] };
  for (let round = 0; round < ROUNDS; round++) {
    const bridge = new FakeBridge();
    bridge.serveManifest(made.map((catalog) => entryOf(catalog)));
    for (const catalog of made) bridge.serveSnapshot(catalog);
    const syncing = new CatalogStore(bridge);
    figures.sync.push(await timed(async () => {
      await syncing.init();
      await syncing.sync();
      syncing.library();
    }));
    // Start offline: the manifest never answers, so only the cache is read.
    bridge.answers.set('GET /v1/manifest', () => new Promise(() => undefined));
    const starting = new CatalogStore(bridge);
    figures.cache.push(await timed(() => starting.init()));
    figures.library.push(await timed(() => starting.library()));
    figures.search.push(await timed(() => starting.library().search('torque wrench')));
    if (starting.library().catalogCount !== CATALOGS) throw new Error('cache start lost catalogs');
  }
  const ms = (values: number[]) => `${median(values).toFixed(0)} ms`;
  console.log(
    [
      `store: ${CATALOGS} catalogs × ${RECORDS.toLocaleString('en-US')} records (${megabytes.toFixed(1)} MB), median of ${ROUNDS}:`,
      `  full sync (download, verify, write, index, library) ${ms(figures.sync)}`,
      `  start from cache: read and verify ${ms(figures.cache)} + library ${ms(figures.library)} = ${(median(figures.cache) + median(figures.library)).toFixed(0)} ms`,
      `  first search (search index build) ${ms(figures.search)}`,
    ].join('\n'),
  );
});
