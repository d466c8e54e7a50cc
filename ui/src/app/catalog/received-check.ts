// The checks of received snapshot texts run in a worker of the page's own origin, so that the
// page's thread only parses and validates while they go on. Where no worker can be had (a shell
// without one, a start refused) they run on the page's thread in turns, with the same answers.
import type { ObjectLayout } from './canonical-text';
import { receivedChecksumSteps, receivedScanSteps, type CheckAnswer, type CheckMessage, type ReceivedForm, type ReceivedLayout } from './received-scan';
import { stepsInTurns, type Steps } from './turns';

export interface ReceivedCheck {
  /** The content's members as the scan found them; undefined when the content is not canonical. */
  layout: ReceivedLayout | undefined;
  /** The checksum of a canonical content; undefined when it is not canonical or the checksum cannot be taken. */
  checksum: Promise<string | undefined>;
}

/** The longest piece of a text that one message to the worker carries. */
export const TEXT_PIECE = 1 << 18;

const NOT_CANONICAL: ReceivedCheck = { layout: undefined, checksum: Promise.resolve(undefined) };

async function checksumInTurns(text: string, form: ReceivedForm): Promise<string | undefined> {
  try {
    return await (await stepsInTurns(receivedChecksumSteps(text, form)));
  } catch {
    return undefined;
  }
}

async function checkedInTurns(text: string, form: ReceivedForm): Promise<ReceivedCheck> {
  const layout: ObjectLayout = [];
  if (!(await stepsInTurns(receivedScanSteps(text, form, layout)))) return NOT_CANONICAL;
  return { layout, checksum: checksumInTurns(text, form) };
}

interface Pending {
  text: string;
  form: ReceivedForm;
  checksum: Promise<string | undefined>;
  /** Set once the layout has been handed on. */
  laidOut: boolean;
  giveCheck(check: ReceivedCheck | Promise<ReceivedCheck>): void;
  giveChecksum(checksum: string | undefined | Promise<string | undefined>): void;
}

/** How long the worker is kept without work, so that checks close after one another share it. */
export const WORKER_IDLE_MS = 3_000;

/**
 * One worker for all the texts being checked, started for the first and ended once it has been
 * idle for a while, so that it holds no memory while the page does not read catalogs.
 */
class CheckWorker {
  private worker: Worker | undefined;
  private idle: ReturnType<typeof setTimeout> | undefined;
  private unavailable = typeof Worker === 'undefined';
  private readonly pending = new Map<number, Pending>();
  private lastId = 0;
  private sending = Promise.resolve();

  check(text: string, form: ReceivedForm): Promise<ReceivedCheck> {
    const worker = this.unavailable ? undefined : this.started();
    if (!worker) return checkedInTurns(text, form);
    clearTimeout(this.idle);
    const id = ++this.lastId;
    let giveChecksum!: Pending['giveChecksum'];
    const checksum = new Promise<string | undefined>((resolve) => (giveChecksum = resolve));
    const check = new Promise<ReceivedCheck>((giveCheck) => {
      this.pending.set(id, { text, form, checksum, laidOut: false, giveCheck, giveChecksum });
    });
    this.send(worker, id, text, form);
    return check;
  }

  // One text after another, a few pieces a turn, so that the worker has the first texts whole soon.
  private send(worker: Worker, id: number, text: string, form: ReceivedForm): void {
    const sent = () => stepsInTurns(this.pieces(worker, id, text, form));
    this.sending = this.sending.then(sent).catch(() => this.failed());
  }

  // A worker that breaks down meanwhile has its texts checked here: the pieces left go nowhere.
  private *pieces(worker: Worker, id: number, text: string, form: ReceivedForm): Steps<void> {
    let start = 0;
    for (; text.length - start > TEXT_PIECE; start += TEXT_PIECE) {
      if (this.worker !== worker) return;
      worker.postMessage({ id, piece: text.slice(start, start + TEXT_PIECE) } satisfies CheckMessage);
      yield;
    }
    if (this.worker === worker) worker.postMessage({ id, text: text.slice(start), form } satisfies CheckMessage);
  }

  private started(): Worker | undefined {
    if (this.worker) return this.worker;
    try {
      const worker = new Worker(new URL('./received-check.worker', import.meta.url), { type: 'module' });
      worker.addEventListener('message', (event: MessageEvent<CheckAnswer>) => this.answered(event.data));
      worker.addEventListener('error', () => this.failed());
      worker.addEventListener('messageerror', () => this.failed());
      this.worker = worker;
    } catch {
      this.unavailable = true;
    }
    return this.worker;
  }

  private answered(answer: CheckAnswer): void {
    const job = this.pending.get(answer.id);
    if (!job) return;
    if ('layout' in answer) {
      job.laidOut = true;
      if (answer.layout) {
        job.giveCheck({ layout: answer.layout, checksum: job.checksum });
        return;
      }
      job.giveCheck(NOT_CANONICAL);
      job.giveChecksum(undefined);
    } else {
      job.giveChecksum(answer.checksum ?? undefined);
    }
    this.done(answer.id);
  }

  private done(id: number): void {
    this.pending.delete(id);
    if (this.pending.size === 0) this.idle = setTimeout(() => this.end(), WORKER_IDLE_MS);
  }

  private end(): void {
    this.worker?.terminate();
    this.worker = undefined;
  }

  /** A worker that could not start or broke down: what it had not answered is checked on the page's thread. */
  private failed(): void {
    this.unavailable = true;
    this.end();
    for (const job of this.pending.values()) {
      if (job.laidOut) job.giveChecksum(checksumInTurns(job.text, job.form));
      else job.giveCheck(checkedInTurns(job.text, job.form));
    }
    this.pending.clear();
  }
}

const checkWorker = new CheckWorker();

// Texts whose checks have not ended, wherever they run.
let underway = 0;

/**
 * The checks of a text written as the service writes it. They go to the worker while others are
 * underway, as when the cache is read, so that the page's thread parses one text while the worker
 * scans the next; a text checked alone (a sync's downloads, one after another) is checked on the
 * page's thread, since there the copy to the worker and the wait for its scan cost more than the
 * thread would save.
 */
export function receivedCheck(text: string, form: ReceivedForm): Promise<ReceivedCheck> {
  const checked = underway > 0 ? checkWorker.check(text, form) : checkedInTurns(text, form);
  underway++;
  void checked
    .then((check) => check.checksum)
    .catch(() => undefined)
    .then(() => underway--);
  return checked;
}
