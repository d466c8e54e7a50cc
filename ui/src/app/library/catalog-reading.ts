// Cached catalogs read at a start go to workers of the page's own origin: each checks its texts,
// reads their records and nodes with the plain checks and then builds their catalogs' index parts
// (reading-answers.ts), so that the page's thread only parses the rest while they go on, validates
// only nodes that the workers' checks did not take as they are, and reads each record only when it
// is asked for. Where no worker can be had (a shell without one, a start refused, one that broke
// down) the checks run on the page's thread with the same answers, and the library indexes those
// catalogs itself.
import { checkOnThisThread, checksumInTurns, NOT_CANONICAL, NOTHING_READ, type PlainRead, type ReceivedCheck, type ReceivedChecker } from '../catalog/received-check';
import type { CheckMessage, ReceivedForm } from '../catalog/received-scan';
import { stepsInTurns, type Steps } from '../catalog/turns';
import type { ReadingAnswer, TakeBack } from './reading-answers';
import { IndexParts } from './search/index-parts';

/** The reading of one snapshot text. */
export interface CatalogReading {
  /** Runs the text's checks, for `verifySnapshot`; a second call runs on the page's thread. */
  check: ReceivedChecker;
  /** The index parts of the text's catalog, once its checks have run; undefined where no worker made them. */
  parts(): Promise<IndexParts | undefined>;
  /** Asks the worker to leave the parts to the page if it has not begun them: they come as undefined then. */
  takeBack(): void;
}

/** The longest piece of a text that one message to a worker carries. */
export const TEXT_PIECE = 1 << 20;

/** How long a worker is kept without work, so that readings close after one another share it. */
export const WORKER_IDLE_MS = 3_000;

/**
 * At most this many workers, and one fewer than the processors, so that the page keeps one. WebKit
 * tells a page of 8 processors at most: with six, the checks and index parts of a start
 * keep pace with the page's own share, where four left it waiting for them.
 */
const MOST_WORKERS = 6;

interface Pending {
  text: string;
  form: ReceivedForm;
  checksum: Promise<string | undefined>;
  plainRead: Promise<PlainRead>;
  /** Set once the layout has been handed on. */
  laidOut: boolean;
  giveCheck(check: ReceivedCheck | Promise<ReceivedCheck>): void;
  giveChecksum(checksum: string | undefined | Promise<string | undefined>): void;
  givePlainRead(read: PlainRead): void;
  giveParts(parts: IndexParts | undefined): void;
}

/**
 * One worker and the texts it has been given, started for the first and ended once it has been
 * idle for a while, so that it holds no memory while the page does not read catalogs.
 */
class ReadingWorker {
  readonly pending = new Map<number, Pending>();
  private idle: ReturnType<typeof setTimeout> | undefined;
  private over = false;

  constructor(
    readonly worker: Worker,
    private readonly ended: (reader: ReadingWorker, broken: boolean) => void,
  ) {
    worker.addEventListener('message', (event: MessageEvent<ReadingAnswer>) => this.answered(event.data));
    worker.addEventListener('error', () => this.broke());
    worker.addEventListener('messageerror', () => this.broke());
  }

  take(id: number, job: Pending): void {
    clearTimeout(this.idle);
    this.pending.set(id, job);
  }

  takeBack(id: number): void {
    if (this.pending.has(id) && !this.over) this.worker.postMessage({ id, takeBack: true } satisfies TakeBack);
  }

  /** A worker that could not start or broke down: what it had not answered is done on the page's thread. */
  broke(): void {
    this.end(true);
    for (const job of this.pending.values()) {
      if (job.laidOut) job.giveChecksum(checksumInTurns(job.text, job.form));
      else job.giveCheck(checkOnThisThread(job.text, job.form));
      job.givePlainRead(NOTHING_READ);
      job.giveParts(undefined);
    }
    this.pending.clear();
  }

  private answered(answer: ReadingAnswer): void {
    const job = this.pending.get(answer.id);
    if (!job) return;
    if ('layout' in answer) {
      job.laidOut = true;
      if (answer.layout) {
        job.giveCheck({ layout: answer.layout, checksum: job.checksum, plainRead: job.plainRead });
        return;
      }
      job.giveCheck(NOT_CANONICAL);
      job.giveChecksum(undefined);
      job.givePlainRead(NOTHING_READ);
      job.giveParts(undefined);
    } else if ('checksum' in answer) {
      job.giveChecksum(answer.checksum ?? undefined);
      return;
    } else if ('recordIds' in answer) {
      job.givePlainRead({ recordIds: answer.recordIds ?? undefined, nodesAsParsed: answer.nodesAsParsed });
      return;
    } else {
      job.giveParts(answer.parts ? IndexParts.fromMessage(answer.parts) : undefined);
    }
    this.pending.delete(answer.id);
    if (this.pending.size === 0) this.idle = setTimeout(() => this.end(false), WORKER_IDLE_MS);
  }

  private end(broken: boolean): void {
    clearTimeout(this.idle);
    if (this.over) return;
    this.over = true;
    this.worker.terminate();
    this.ended(this, broken);
  }
}

/** The workers, as many as the texts read side by side can use, each text given to the least busy. */
class ReadingWorkers {
  private readonly readers: ReadingWorker[] = [];
  private unavailable = typeof Worker === 'undefined';
  private lastId = 0;
  private sending = Promise.resolve();

  reading(): CatalogReading {
    let parts: Promise<IndexParts | undefined> | undefined;
    let takeBack = () => {};
    const check: ReceivedChecker = (text, form) => {
      const reader = parts ? undefined : this.leastBusy();
      if (!reader) {
        parts ??= Promise.resolve(undefined);
        return checkOnThisThread(text, form);
      }
      let giveParts!: Pending['giveParts'];
      parts = new Promise((resolve) => (giveParts = resolve));
      const id = ++this.lastId;
      takeBack = () => reader.takeBack(id);
      return this.checkIn(reader, id, text, form, giveParts);
    };
    return { check, parts: () => parts ?? Promise.resolve(undefined), takeBack: () => takeBack() };
  }

  private checkIn(reader: ReadingWorker, id: number, text: string, form: ReceivedForm, giveParts: Pending['giveParts']): Promise<ReceivedCheck> {
    let giveChecksum!: Pending['giveChecksum'];
    const checksum = new Promise<string | undefined>((resolve) => (giveChecksum = resolve));
    let givePlainRead!: Pending['givePlainRead'];
    const plainRead = new Promise<PlainRead>((resolve) => (givePlainRead = resolve));
    const check = new Promise<ReceivedCheck>((giveCheck) => {
      reader.take(id, { text, form, checksum, plainRead, laidOut: false, giveCheck, giveChecksum, givePlainRead, giveParts });
    });
    // One text after another, a few pieces a turn, so that the workers have the first texts whole soon.
    const sent = () => stepsInTurns(this.pieces(reader, id, text, form));
    this.sending = this.sending.then(sent).catch(() => reader.broke());
    return check;
  }

  // A worker that breaks down meanwhile has its texts checked here: the pieces left go nowhere.
  private *pieces(reader: ReadingWorker, id: number, text: string, form: ReceivedForm): Steps<void> {
    let start = 0;
    for (; text.length - start > TEXT_PIECE; start += TEXT_PIECE) {
      if (!this.readers.includes(reader)) return;
      reader.worker.postMessage({ id, piece: text.slice(start, start + TEXT_PIECE) } satisfies CheckMessage);
      yield;
    }
    if (this.readers.includes(reader)) reader.worker.postMessage({ id, text: text.slice(start), form } satisfies CheckMessage);
  }

  /** The worker with the fewest texts, or a new one while there is room for one; undefined where none can be had. */
  private leastBusy(): ReadingWorker | undefined {
    if (this.unavailable) return undefined;
    const least = this.readers.reduce<ReadingWorker | undefined>((best, reader) => (best && best.pending.size <= reader.pending.size ? best : reader), undefined);
    if (least && (least.pending.size === 0 || this.readers.length >= workerCount())) return least;
    return this.started() ?? least;
  }

  private started(): ReadingWorker | undefined {
    try {
      const worker = new Worker(new URL('./catalog-reading.worker', import.meta.url), { type: 'module' });
      const reader = new ReadingWorker(worker, (ended, broken) => this.ended(ended, broken));
      this.readers.push(reader);
      return reader;
    } catch {
      this.unavailable = true;
      return undefined;
    }
  }

  private ended(reader: ReadingWorker, broken: boolean): void {
    this.readers.splice(this.readers.indexOf(reader), 1);
    // A worker that broke down is not started again: the others may follow it.
    if (broken) this.unavailable = true;
  }
}

function workerCount(): number {
  const processors = (globalThis as { navigator?: { hardwareConcurrency?: number } }).navigator?.hardwareConcurrency ?? 2;
  return Math.max(1, Math.min(MOST_WORKERS, processors - 1));
}

const workers = new ReadingWorkers();

/**
 * The reading of a cached snapshot text: its checks go to a worker, which then builds its index
 * parts. For texts read side by side, as when the cache is read at a start; a text checked alone
 * (a sync's downloads, one after another) is better checked on the page's thread, where the copy
 * to a worker and the wait for its scan cost more than the thread would save.
 */
export function readingInWorkers(): CatalogReading {
  return workers.reading();
}
