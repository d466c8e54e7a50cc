import { it } from 'vitest';
import { verifySnapshot, type VerifiedSnapshot, type VerifyResult } from '../src/app/catalog/snapshot';
import { Library } from '../src/app/library/library';
import { QUERIES, syntheticSnapshot } from './synthetic';

const SIZES = [1_000, 10_000, 100_000];
const ROUNDS = 5;
const VERIFY_ROUNDS = 3;

function percentile(sorted: readonly number[], share: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)]!;
}

function timed<T>(run: () => T): [T, number] {
  const start = performance.now();
  const result = run();
  return [result, performance.now() - start];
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
  return [verified.snapshot, percentile(times.sort((a, b) => a - b), 0.5)];
}

async function measure(recordCount: number): Promise<string> {
  const { text, unsortedText, checksum } = await syntheticSnapshot(recordCount);
  const [snapshot, verifyMs] = await timedVerify(text, checksum);
  const megabytes = new TextEncoder().encode(text).length / 1_048_576;
  const [library, libraryMs] = timed(() => new Library([snapshot]));
  // The index as the app builds it: lazily, from the library's documents one at a time.
  const [index, indexMs] = timed(() => library.searchIndex);
  for (const query of QUERIES) index.search(query); // warm-up
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const query of QUERIES) times.push(timed(() => index.search(query))[1]);
  }
  times.sort((a, b) => a - b);
  // Last, so that its garbage does not weigh on the figures above.
  const unsortedMs = (await timedVerify(unsortedText, checksum))[1];
  return [
    `${recordCount.toLocaleString('en-US')} records (${megabytes.toFixed(1)} MB snapshot, ${index.dict.length} tokens):`,
    `  verify (median of ${VERIFY_ROUNDS}) ${verifyMs.toFixed(0)} ms = ${(megabytes / (verifyMs / 1000)).toFixed(1)} MB/s;` +
      ` members not in canonical order ${unsortedMs.toFixed(0)} ms = ${(megabytes / (unsortedMs / 1000)).toFixed(1)} MB/s`,
    `  library ${libraryMs.toFixed(1)} ms, index build ${indexMs.toFixed(1)} ms`,
    `  query median ${percentile(times, 0.5).toFixed(2)} ms, p95 ${percentile(times, 0.95).toFixed(2)} ms, max ${times.at(-1)!.toFixed(2)} ms`,
  ].join('\n');
}

it('prints search and verification figures', async () => {
  for (const size of SIZES) console.log(await measure(size));
});
