// Where a snapshot verification's time goes, over the verification figures' two sets (20 catalogs
// of 5,000 records, one of 100,000): each piece timed on its own, median of a few rounds, beside
// the whole verification and the cost of a turn of the thread. An entry for the webview:
// npm run bench:webview -- --entry bench/verify-pieces.ts
import './jsc/fallbacks';
import { canonicalTextSteps, type ObjectLayout } from '../src/app/catalog/canonical-text';
import { encodeUtf8, sha256HexOfBytes } from '../src/app/catalog/checksum';
import { plainNode, plainRecord } from '../src/app/catalog/plain-elements';
import { memberName, parsedElements } from '../src/app/catalog/received-content';
import { verifySnapshot } from '../src/app/catalog/snapshot';
import { allSteps, nextTurn } from '../src/app/catalog/turns';
import { syntheticSnapshot } from './synthetic';

const ROUNDS = 5;
const TURNS = 1_000;

interface Made {
  id: string;
  text: string;
  checksum: string;
}

async function medianMs(run: () => unknown): Promise<number> {
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[ROUNDS >> 1]!;
}

/** The content's layout as the verification's scan notes it. */
function layoutOf(text: string): ObjectLayout {
  const start = text.indexOf('"content":') + '"content":'.length;
  const layout: ObjectLayout = [];
  if (!allSteps(canonicalTextSteps(text, start, text.lastIndexOf(',"schemaVersion":'), layout))) throw new Error('not canonical');
  return layout;
}

/** The elements of a list of the content, each parsed from its own slice as the verification parses them. */
function parsedList(text: string, layout: ObjectLayout, name: string): unknown[] {
  return allSteps(parsedElements(text, layout.find((member) => memberName(text, member) === name)!.elements));
}

function checkAll<T>(elements: readonly unknown[], check: (element: unknown) => T | undefined): void {
  for (const element of elements) if (check(element) === undefined) throw new Error('an element out of form');
}

async function pieces(label: string, made: readonly Made[]): Promise<void> {
  const megabytes = made.reduce((sum, { text }) => sum + encodeUtf8(text).length, 0) / 1_048_576;
  const layouts = made.map(({ text }) => layoutOf(text));
  const parsed = made.map(({ text }, i) => ({ nodes: parsedList(text, layouts[i]!, 'nodes'), records: parsedList(text, layouts[i]!, 'records') }));
  const figures: [string, number][] = [
    ['scan', await medianMs(() => made.forEach(({ text }) => layoutOf(text)))],
    ['encode', await medianMs(() => made.forEach(({ text }) => encodeUtf8(text)))],
    ['encode and digest', await medianMs(async () => { for (const { text } of made) await sha256HexOfBytes(encodeUtf8(text)); })],
    ['parse elements', await medianMs(() => made.forEach(({ text }, i) => ['nodes', 'records'].forEach((name) => parsedList(text, layouts[i]!, name))))],
    ['parse whole', await medianMs(() => made.forEach(({ text }) => JSON.parse(text)))],
    ['check nodes', await medianMs(() => parsed.forEach(({ nodes }) => checkAll(nodes, plainNode)))],
    ['check records', await medianMs(() => parsed.forEach(({ records }) => checkAll(records, plainRecord)))],
    ['verify', await medianMs(async () => {
      for (const { id, text, checksum } of made) {
        const verified = await verifySnapshot(text, { catalogId: id, checksum });
        if (!verified.ok) throw new Error(verified.reason);
      }
    })],
  ];
  console.log(`${label} (${megabytes.toFixed(1)} MB), median of ${ROUNDS}:`);
  for (const [name, ms] of figures) console.log(`  ${name.padEnd(18)} ${ms.toFixed(0).padStart(5)} ms = ${(megabytes / (ms / 1000)).toFixed(1)} MB/s`);
}

const turnsMs = await medianMs(async () => { for (let turn = 0; turn < TURNS; turn++) await nextTurn(); });
console.log(`a turn of the thread: ${((turnsMs / TURNS) * 1000).toFixed(0)} µs`);
async function made(recordCount: number, seed: number, id: string): Promise<Made> {
  const { text, checksum } = await syntheticSnapshot(recordCount, seed, id);
  return { id, text, checksum };
}

const set: Made[] = [];
for (let i = 0; i < 20; i++) set.push(await made(5_000, i + 1, `catalog${i}`));
await pieces('20 catalogs × 5,000 records', set);
set.length = 0;
await pieces('1 catalog × 100,000 records', [await made(100_000, 1, 'workshop')]);
