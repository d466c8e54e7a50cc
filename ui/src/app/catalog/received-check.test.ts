import { afterEach, describe, expect, it, vi } from 'vitest';
import { canonicalJson } from './canonical-json';
import { sha256Hex } from './checksum';
import { TEXT_PIECE, WORKER_IDLE_MS } from './received-check';
import { CheckAnswers, type CheckAnswer, type CheckMessage } from './received-scan';
import { folder, insertNode, record, snapshotText } from './test-fixtures';

type Verify = typeof import('./snapshot').verifySnapshot;

/**
 * A worker on the same thread that answers as the page's worker does, its messages cloned as
 * between threads; `breaksAfter` says after how many answers it fails instead (0: it cannot start).
 */
class FakeWorker extends EventTarget {
  static started: string[] = [];
  static terminated = 0;
  static transferred: ArrayBuffer[] = [];
  static breaksAfter = Infinity;
  static pieces = 0;
  private answered = 0;
  private readonly answers = new CheckAnswers((answer: CheckAnswer, transfer) => {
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
    if (FakeWorker.breaksAfter === 0) setImmediate(() => this.dispatchEvent(new Event('error')));
  }

  postMessage(message: CheckMessage): void {
    if ('piece' in message) FakeWorker.pieces++;
    const request = structuredClone(message);
    setImmediate(() => {
      if (FakeWorker.breaksAfter !== 0) void this.answers.received(request);
    });
  }

  terminate(): void {
    FakeWorker.terminated++;
  }
}

async function verifierWith(worker: typeof FakeWorker | undefined): Promise<Verify> {
  vi.resetModules();
  if (worker) vi.stubGlobal('Worker', worker);
  return (await import('./snapshot')).verifySnapshot;
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  FakeWorker.started = [];
  FakeWorker.terminated = 0;
  FakeWorker.transferred = [];
  FakeWorker.breaksAfter = Infinity;
  FakeWorker.pieces = 0;
});

const sum = 'b'.repeat(64);

/** Texts that take every way through the checks: canonical or not, whole or refused at each step. */
async function texts(): Promise<[string, string, { catalogId?: string; checksum?: string }][]> {
  const content = {
    nodes: [folder('f'), insertNode('a', 'x', { parentId: 'f' }), insertNode('orphan', 'y', { parentId: 'missing' })],
    records: [record('r1'), { id: 'bad' }],
  };
  const good = await snapshotText(content);
  const checksum = JSON.parse(good).checksum as string;
  const noLists = `{"documents":[],"name":"A","nodes":[],"records":[]}`;
  const noListsSum = await sha256Hex(`{"catalogId":"a","content":${noLists},"schemaVersion":1}`);
  const listless = `{"name":"A","nodes":{},"records":[],"documents":[]}`;
  // Longer than one message carries: it goes to the worker in pieces.
  const notes = (i: number) => ({ notes: { type: 'text' as const, value: `${i}`.repeat(9_000) } });
  const long = await snapshotText({ nodes: [], records: Array.from({ length: 30 }, (_, i) => record(`r${i}`, notes(i))) });
  const longChecksum = JSON.parse(long).checksum as string;
  const lastNote = long.lastIndexOf('29');
  return [
    ['canonical', good, { catalogId: 'tools', checksum }],
    ['canonical with empty lists', `{"catalogId":"a","checksum":"${noListsSum}","content":${noLists},"schemaVersion":1}`, {}],
    ['canonical, corrupted', good.replace('"label":"a"', '"label":"b"'), { catalogId: 'tools', checksum }],
    ['canonical, another checksum promised', good, { checksum: sum }],
    ['canonical, longer than a message carries', long, { checksum: longChecksum }],
    ['canonical, longer, corrupted in its last piece', `${long.slice(0, lastNote)}93${long.slice(lastNote + 2)}`, { checksum: longChecksum }],
    ['canonical envelope, content not canonical', good.replace('"documents":[]', '"documents": []'), {}],
    ['canonical envelope, content not JSON', good.replace('"documents":[]', '"documents":[}'), {}],
    ['canonical envelope, a list missing', `{"catalogId":"a","checksum":"${sum}","content":${listless},"schemaVersion":1}`, {}],
    ['not canonical', JSON.stringify(JSON.parse(good), null, 1), { catalogId: 'tools', checksum }],
    ['not canonical, members out of order', canonicalJson(JSON.parse(good)).replace(/^\{"catalogId":"tools",(.*)\}$/, '{$1,"catalogId":"tools"}'), {}],
  ];
}

describe('verification with the checks in a worker', () => {
  it('gives every answer that the checks on the page thread give, for texts checked side by side', async () => {
    const cases = await texts();
    const inline = await verifierWith(undefined);
    const expected = await Promise.all(cases.map(([, text, promised]) => inline(text, promised)));
    const inWorker = await verifierWith(FakeWorker);
    expect(await Promise.all(cases.map(([, text, promised]) => inWorker(text, promised)))).toEqual(expected);
    expect(expected.filter((result) => result.ok)).toHaveLength(6);
    expect(FakeWorker.started).toEqual(['received-check.worker module']);
    // The two long texts went over in pieces ahead of their requests.
    const long = cases.find(([name]) => name === 'canonical, longer than a message carries')![1];
    expect(long.length).toBeGreaterThan(TEXT_PIECE);
    expect(FakeWorker.pieces).toBe(2 * Math.floor(long.length / TEXT_PIECE));
    expect(FakeWorker.transferred.length).toBeGreaterThan(0);
    // Handed over, not copied: the worker's side of each buffer is gone.
    expect(FakeWorker.transferred.every((buffer) => buffer.byteLength === 0)).toBe(true);
  });

  it('keeps the worker for texts soon after, ends it once idle, and checks a text alone on the page thread', async () => {
    const cases = await texts();
    const inWorker = await verifierWith(FakeWorker);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const side = () => Promise.all(cases.slice(0, 3).map(([, text, promised]) => inWorker(text, promised)));
    await side();
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1);
    await side();
    expect(FakeWorker.started).toHaveLength(1);
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1);
    expect(FakeWorker.terminated).toBe(0);
    vi.advanceTimersByTime(1);
    expect(FakeWorker.terminated).toBe(1);
    const answers = FakeWorker.transferred.length;
    expect((await inWorker(cases[0]![1], cases[0]![2])).ok).toBe(true);
    expect([FakeWorker.started.length, FakeWorker.transferred.length]).toEqual([1, answers]);
  });

  it.each([
    ['cannot start', 0],
    ['fails after the layout of the first text', 1],
  ])('checks on the page thread when the worker %s', async (_case, breaksAfter) => {
    const cases = await texts();
    const inline = await verifierWith(undefined);
    const expected = await Promise.all(cases.map(([, text, promised]) => inline(text, promised)));
    FakeWorker.breaksAfter = breaksAfter;
    const inWorker = await verifierWith(FakeWorker);
    expect(await Promise.all(cases.map(([, text, promised]) => inWorker(text, promised)))).toEqual(expected);
    // Once failed, it is not started again.
    await Promise.all(cases.map(([, text, promised]) => inWorker(text, promised)));
    expect(FakeWorker.started).toHaveLength(1);
  });
});
