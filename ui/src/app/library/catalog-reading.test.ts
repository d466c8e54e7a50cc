import { afterEach, describe, expect, it, vi } from 'vitest';
import { canonicalJson } from '../catalog/canonical-json';
import { sha256Hex } from '../catalog/checksum';
import { checkOnThisThread } from '../catalog/received-check';
import type { RecordTable } from '../catalog/received-records';
import type { CheckRequest } from '../catalog/received-scan';
import { verifySnapshot } from '../catalog/snapshot';
import { folder, insertNode, record, snapshotText } from '../catalog/test-fixtures';
import { syntheticSnapshot } from '../../../bench/synthetic';
import { TEXT_PIECE, WORKER_IDLE_MS } from './catalog-reading';
import { ReadingAnswers, type ReadingAnswer, type ReadingMessage } from './reading-answers';
import { IndexParts } from './search/index-parts';

type Modules = {
  reading: typeof import('./catalog-reading');
  snapshot: typeof import('../catalog/snapshot');
  library: typeof import('./library');
  parts: typeof import('./search/index-parts');
  search: typeof import('./search/search-index');
};

/**
 * A worker on the same thread that answers as the page's workers do, its messages cloned as
 * between threads; `breaksAfter` says after how many answers it fails instead (0: it cannot start).
 */
class FakeWorker extends EventTarget {
  static started: string[] = [];
  static terminated = 0;
  static transferred: ArrayBuffer[] = [];
  static breaksAfter = Infinity;
  static pieces = 0;
  /** Per worker, the ids of the texts it was given whole. */
  static texts: number[][] = [];
  private answered = 0;
  private readonly texts: number[] = [];
  private readonly answers = new ReadingAnswers((answer: ReadingAnswer, transfer) => {
    if (++this.answered > FakeWorker.breaksAfter) {
      this.dispatchEvent(new Event('error'));
      return;
    }
    FakeWorker.transferred.push(...transfer);
    const data = structuredClone(answer, { transfer });
    setImmediate(() => this.dispatchEvent(new MessageEvent('message', { data })));
  });

  constructor(url: URL, options: WorkerOptions) {
    super();
    FakeWorker.started.push(`${url.pathname.split('/').pop()} ${options.type}`);
    FakeWorker.texts.push(this.texts);
    if (FakeWorker.breaksAfter === 0) setImmediate(() => this.dispatchEvent(new Event('error')));
  }

  postMessage(message: ReadingMessage): void {
    if ('piece' in message) FakeWorker.pieces++;
    else if ('text' in message) this.texts.push(message.id);
    const request = structuredClone(message);
    setImmediate(() => {
      if (FakeWorker.breaksAfter !== 0) void this.answers.received(request);
    });
  }

  terminate(): void {
    FakeWorker.terminated++;
  }
}

/** Fresh modules, with the fake for workers and that many processors. */
async function modulesWith(processors = 4): Promise<Modules> {
  vi.resetModules();
  vi.stubGlobal('Worker', FakeWorker);
  vi.stubGlobal('navigator', { hardwareConcurrency: processors });
  return {
    reading: await import('./catalog-reading'),
    snapshot: await import('../catalog/snapshot'),
    library: await import('./library'),
    parts: await import('./search/index-parts'),
    search: await import('./search/search-index'),
  };
}

type Promised = { catalogId?: string; checksum?: string };

/** Verifies texts side by side as the store reads its cache, and offers the libraries their parts. */
function readSideBySide({ reading, snapshot, library }: Modules, cases: [string, string, Promised][]) {
  return Promise.all(
    cases.map(async ([, text, promised]) => {
      const read = reading.readingInWorkers();
      const verified = await snapshot.verifySnapshot(text, promised, read.check);
      if (verified.ok) library.offerIndexParts(verified.snapshot, read.parts());
      // Done once the worker has made its last answer.
      await read.parts();
      return verified;
    }),
  );
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  FakeWorker.started = [];
  FakeWorker.terminated = 0;
  FakeWorker.transferred = [];
  FakeWorker.breaksAfter = Infinity;
  FakeWorker.pieces = 0;
  FakeWorker.texts = [];
});

const sum = 'b'.repeat(64);

/** Texts that take every way through the checks: canonical or not, whole or refused at each step. */
async function texts(): Promise<[string, string, Promised][]> {
  const content = {
    nodes: [folder('f'), insertNode('a', 'x', { parentId: 'f' }), insertNode('orphan', 'y', { parentId: 'missing' })],
    records: [record('r1'), { id: 'bad' }],
  };
  const good = await snapshotText(content);
  const checksum = JSON.parse(good).checksum as string;
  const noLists = `{"documents":[],"name":"A","nodes":[],"records":[]}`;
  const noListsSum = await sha256Hex(`{"catalogId":"a","content":${noLists},"schemaVersion":1}`);
  const listless = `{"name":"A","nodes":{},"records":[],"documents":[]}`;
  // Longer than one message carries: it goes to a worker in pieces.
  const notes = (i: number) => ({ notes: { type: 'text' as const, value: `${i} wrench `.repeat(800) } });
  const long = await snapshotText({ nodes: [insertNode('n', 'x', { recordId: 'r29' })], records: Array.from({ length: 130 }, (_, i) => record(`r${i}`, notes(i))) }, 'long');
  const longChecksum = JSON.parse(long).checksum as string;
  const lastNote = long.lastIndexOf('129 wrench');
  // A node that only the schemas take: the worker makes no parts of it.
  const dialog = await snapshotText({ nodes: [folder('f'), { ...insertNode('d', 'x'), action: { type: 'showDialog', content: { format: 'record' } } }] }, 'dialog');
  // Every node plain, one of them kept only as the checks rewrite it.
  const trimmed = await snapshotText({ nodes: [folder('f'), insertNode('t', 'x', { parentId: 'f', label: ' t ' })] }, 'trimmed');
  return [
    ['canonical', good, { catalogId: 'tools', checksum }],
    ['canonical with empty lists', `{"catalogId":"a","checksum":"${noListsSum}","content":${noLists},"schemaVersion":1}`, {}],
    ['canonical, corrupted', good.replace('"label":"a"', '"label":"b"'), { catalogId: 'tools', checksum }],
    ['canonical, another checksum promised', good, { checksum: sum }],
    ['canonical, longer than a message carries', long, { checksum: longChecksum }],
    ['canonical, longer, corrupted in its last piece', `${long.slice(0, lastNote)}93${long.slice(lastNote + 2)}`, { checksum: longChecksum }],
    ['canonical, a node only the schemas take', dialog, {}],
    ['canonical, a node label the checks trim', trimmed, {}],
    ['canonical envelope, content not canonical', good.replace('"documents":[]', '"documents": []'), {}],
    ['canonical envelope, content not JSON', good.replace('"documents":[]', '"documents":[}'), {}],
    ['canonical envelope, a list missing', `{"catalogId":"a","checksum":"${sum}","content":${listless},"schemaVersion":1}`, {}],
    ['not canonical', JSON.stringify(JSON.parse(good), null, 1), { catalogId: 'tools', checksum }],
    ['not canonical, members out of order', canonicalJson(JSON.parse(good)).replace(/^\{"catalogId":"tools",(.*)\}$/, '{$1,"catalogId":"tools"}'), {}],
  ];
}

const QUERIES = ['wrench', '29', 'a', 'f', 'tools', 'r1'];

type Verified = Awaited<ReturnType<typeof verifySnapshot>>;

/** The records of each snapshot by the ids that the first results hold, read the way the library reads them. */
function withRecordsById(results: Verified[], idsFrom: Verified[]) {
  return results.map((result, i) => {
    if (!result.ok) return result;
    const { records } = result.snapshot;
    const expected = idsFrom[i]!;
    const ids = expected.ok && Array.isArray(expected.snapshot.records) ? expected.snapshot.records.map((record) => record.id) : [];
    const byId = (id: string) => (Array.isArray(records) ? records.findLast((record) => record.id === id) : (records as RecordTable).get(id));
    return { ...result, snapshot: { ...result.snapshot, records: ids.map(byId) } };
  });
}

describe('catalogs read in workers', () => {
  it('gives every answer that the checks on the page thread give, for texts read side by side', async () => {
    const cases = await texts();
    const expected = await Promise.all(cases.map(([, text, promised]) => verifySnapshot(text, promised)));
    const modules = await modulesWith();
    const read = await readSideBySide(modules, cases);
    expect(withRecordsById(read, expected)).toEqual(withRecordsById(expected, expected));
    expect(expected.filter((result) => result.ok)).toHaveLength(8);
    // Records that a worker read are read again one by one when asked for.
    const longRead = read[cases.findIndex(([name]) => name === 'canonical, longer than a message carries')]!;
    const table = longRead.ok ? (longRead.snapshot.records as RecordTable) : undefined;
    expect(Array.isArray(table)).toBe(false);
    expect(table!.get('r7')?.fields['notes']).toEqual({ type: 'text', value: '7 wrench '.repeat(800) });
    expect(table!.get('r130')).toBeUndefined();
    // As many workers as the processors but one, each given texts.
    expect(FakeWorker.started).toEqual(Array(3).fill('catalog-reading.worker module'));
    expect(FakeWorker.texts.every((ids) => ids.length > 0)).toBe(true);
    // The two long texts went over in pieces ahead of their requests.
    const long = cases.find(([name]) => name === 'canonical, longer than a message carries')![1];
    expect(long.length).toBeGreaterThan(TEXT_PIECE);
    expect(FakeWorker.pieces).toBe(2 * Math.floor(long.length / TEXT_PIECE));
    // Handed over, not copied: the worker's side of each buffer is gone.
    expect(FakeWorker.transferred.length).toBeGreaterThan(0);
    expect(FakeWorker.transferred.every((buffer) => buffer.byteLength === 0)).toBe(true);
  });

  it('gives the libraries the index parts that they would build, and none that the schemas must decide on', async () => {
    const cases = await texts();
    const modules = await modulesWith();
    const verified = await readSideBySide(modules, cases);
    const built = vi.spyOn(modules.parts.IndexParts, 'packedSteps');
    const indexedHere: string[] = [];
    for (const [i, result] of verified.entries()) {
      if (!result.ok) continue;
      const library = new modules.library.Library([result.snapshot]);
      const before = built.mock.calls.length;
      await library.prepareSearch();
      if (built.mock.calls.length > before) indexedHere.push(cases[i]![0]);
      const listed = new modules.search.SearchIndex(library.searchDocuments());
      expect(library.searchIndex.entries).toEqual(listed.entries);
      expect(QUERIES.map((query) => library.search(query).map((item) => item.key))).toEqual(QUERIES.map((query) => listed.search(query).map((hit) => hit.key)));
    }
    // A record the plain checks refuse, and a node that only the schemas take, leave it to the schemas.
    expect(indexedHere).toEqual([
      'canonical',
      'canonical, a node only the schemas take',
      'canonical envelope, content not canonical',
      'not canonical',
      'not canonical, members out of order',
    ]);
  });

  it('builds on the page the parts that no worker has begun when the library wants them, each part once', async () => {
    const texts = await Promise.all([1, 2, 3, 4, 5, 6].map((i) => syntheticSnapshot(300, i, `s${i}`)));
    const cases = texts.map(({ text, checksum }, i): [string, string, Promised] => [`s${i}`, text, { checksum }]);
    const modules = await modulesWith(2);
    // A clock that jumps at every reading ends each slice after a single step, so the worker's
    // builds take many turns and are still to come when the library wants them.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1_000));
    const inWorker = vi.spyOn(IndexParts, 'packedSteps');
    const onPage = vi.spyOn(modules.parts.IndexParts, 'packedSteps');
    const reads = cases.map(() => modules.reading.readingInWorkers());
    const verified = await Promise.all(
      cases.map(async ([, text, promised], i) => {
        const result = await modules.snapshot.verifySnapshot(text, promised, reads[i]!.check);
        if (result.ok) modules.library.offerIndexParts(result.snapshot, reads[i]!.parts(), reads[i]!.takeBack);
        return result;
      }),
    );
    const sources = verified.map((result) => (result.ok ? result.snapshot : undefined!));
    const library = new modules.library.Library(sources);
    await library.prepareSearch();
    expect(inWorker.mock.calls.length).toBeGreaterThan(0);
    expect(onPage.mock.calls.length).toBeGreaterThan(0);
    expect(inWorker.mock.calls.length + onPage.mock.calls.length).toBe(cases.length);
    const listed = new modules.search.SearchIndex(library.searchDocuments());
    expect(library.searchIndex.entries).toEqual(listed.entries);
    expect(['wrench', 'torqe', 'ss m8'].map((query) => library.searchIndex.search(query))).toEqual(['wrench', 'torqe', 'ss m8'].map((query) => listed.search(query)));
  });

  it('answers the checks of texts given together one text after another, each with its checksum before the next is scanned, a failed one holding back none', async () => {
    const requests: CheckRequest[] = [];
    for (const i of [1, 2, 3]) {
      const { text, checksum } = await syntheticSnapshot(50, i, `s${i}`);
      await verifySnapshot(text, { checksum }, (checked, form) => {
        requests.push({ id: i, text: checked, form });
        return checkOnThisThread(checked, form);
      });
    }
    const answered: string[] = [];
    const answers = new ReadingAnswers((answer) => {
      if (!('parts' in answer)) answered.push(`${Object.keys(answer).find((key) => key !== 'id')} ${answer.id}`);
    });
    await Promise.all(requests.map((request) => answers.received(request)));
    expect(answered).toEqual(['layout 1', 'checksum 1', 'recordIds 1', 'layout 2', 'checksum 2', 'recordIds 2', 'layout 3', 'checksum 3', 'recordIds 3']);

    // A text whose answer cannot be sent holds back none after it.
    const after: number[] = [];
    const failing = new ReadingAnswers((answer) => {
      if (answer.id === 1) throw new Error('could not be sent');
      if ('checksum' in answer) after.push(answer.id);
    });
    const received = await Promise.allSettled(requests.map((request) => failing.received(request)));
    expect(received.map((settled) => settled.status)).toEqual(['rejected', 'fulfilled', 'fulfilled']);
    expect(after).toEqual([2, 3]);
  });

  it('keeps its workers for texts soon after, ends each once idle, and starts no more than it needs', async () => {
    const cases = (await texts()).slice(0, 2);
    const modules = await modulesWith(8);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await readSideBySide(modules, cases);
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1);
    await readSideBySide(modules, cases);
    expect(FakeWorker.started).toHaveLength(2);
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1);
    expect(FakeWorker.terminated).toBe(0);
    vi.advanceTimersByTime(1);
    expect(FakeWorker.terminated).toBe(2);
  });

  it.each([
    ['cannot start', 0],
    ['fails after the layout of the first text', 1],
  ])('checks on the page thread when a worker %s, and the library indexes the catalogs itself', async (_case, breaksAfter) => {
    const cases = await texts();
    const expected = await Promise.all(cases.map(([, text, promised]) => verifySnapshot(text, promised)));
    FakeWorker.breaksAfter = breaksAfter;
    const modules = await modulesWith(2);
    const verified = await readSideBySide(modules, cases);
    expect(withRecordsById(verified, expected)).toEqual(withRecordsById(expected, expected));
    const snapshot = verified.find((result) => result.ok)!;
    const library = new modules.library.Library([snapshot.ok ? snapshot.snapshot : undefined!]);
    await library.prepareSearch();
    expect(library.search('a').map((item) => item.key)).toEqual(['tools/a']);
    // Once failed, it is not started again.
    await readSideBySide(modules, cases);
    expect(FakeWorker.started).toHaveLength(1);
  });
});
