// Long work gives the thread back between its steps, so that keys and rendering never wait long
// for it. Waiting work resumes one piece per turn, first come first served: pieces released
// together would hold the thread together. In the page a turn is a message the window posts to
// itself, which runs as soon as the thread is free where a timer would be held back once nested;
// a MessageChannel would do the same, but WebKit carries each of its messages through another
// process, a fifth of a millisecond or more a turn. A worker has no window and uses a channel.
// Node drains such a channel without letting timers in between, so there (tests, benchmarks) a
// turn is setImmediate's; a shell with neither waits for a timer.
const waiting: (() => void)[] = [];

/** The window's message for a turn; messages from anywhere else are not turns. */
const TURN_MESSAGE = 'kivo:turn';
let schedule: ((run: () => void) => void) | undefined;

/**
 * A turn whose work held the thread this long is followed by a timer's turn: WebKit runs a posted
 * message ahead of the timers that fell due meanwhile, so turns of posted messages alone would
 * hold timers (and what waits with them) back for two slices at a time; a timer's turn queues
 * behind them instead.
 */
const LONG_SLICE_MS = 2;

/**
 * Timers set in timers are held back once nested five deep, so a chain of timer's turns stops
 * short of that: a message then sets the next timer afresh, taking no work of its own.
 */
const MOST_NESTED = 3;

/** What the turns use of the page's window; this module also runs in workers, which have none. */
interface PageWindow {
  addEventListener(type: 'message', listener: (event: { source: unknown; data: unknown }) => void): void;
  postMessage(message: string, targetOrigin: string): void;
}

function windowScheduler(window: PageWindow): (run: () => void) => void {
  const runs: { run: () => void; relay: boolean }[] = [];
  // When the turn running now began, and how deep its timer is nested: undefined between turns.
  let began: number | undefined;
  let nesting = 0;
  const turn = (run: (() => void) | undefined, level: number) => {
    began = performance.now();
    nesting = level;
    run?.();
    // Work that the run resumed goes on in the microtasks after it, still within the turn.
    queueMicrotask(() => (began = undefined));
  };
  const later = (run: () => void, level: number) => setTimeout(() => turn(run, level), 0);
  window.addEventListener('message', (event) => {
    if (event.source !== window || event.data !== TURN_MESSAGE) return;
    const next = runs.shift();
    if (next?.relay) later(next.run, 1);
    else if (next) turn(next.run, 0);
  });
  return (run) => {
    const long = began !== undefined && performance.now() - began >= LONG_SLICE_MS;
    if (long && nesting < MOST_NESTED) return void later(run, nesting + 1);
    runs.push({ run, relay: long });
    window.postMessage(TURN_MESSAGE, '/');
  };
}

function scheduler(): (run: () => void) => void {
  const scope = globalThis as { setImmediate?: (run: () => void) => unknown };
  if (scope.setImmediate) return (run) => scope.setImmediate!(run);
  const page = (globalThis as { window?: unknown }).window;
  if (page !== undefined && page === globalThis) return windowScheduler(page as PageWindow);
  if (typeof MessageChannel !== 'undefined') {
    const channel = new MessageChannel();
    const runs: (() => void)[] = [];
    channel.port1.onmessage = () => runs.shift()?.();
    return (run) => {
      runs.push(run);
      channel.port2.postMessage(undefined);
    };
  }
  return (run) => setTimeout(run, 0);
}

// The next turn is asked for once the work resumed has run as far as it goes at once, so that a
// scheduler can tell how long it held the thread.
function resumeOne(): void {
  const next = waiting.shift();
  next?.();
  if (waiting.length > 0) queueMicrotask(() => schedule!(resumeOne));
}

/** Resolves at a later turn of the thread, after the work that was waiting before. */
export function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    waiting.push(resolve);
    if (waiting.length === 1) (schedule ??= scheduler())(resumeOne);
  });
}

/** Long work written as a generator that yields wherever the thread may be given back. */
export type Steps<T> = Generator<void, T, void>;

/**
 * Whether a loop over many small items ends a step after the item it has counted: every 64th, so
 * that resuming a step costs little beside the work in it.
 */
export function endsStep(count: number): boolean {
  return (count & 63) === 63;
}

/** How long a slice of work in turns may hold the thread. */
const SLICE_MS = 8;

/** Runs the steps left, all at once. */
export function allSteps<T>(steps: Steps<T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** Runs steps for about `ms`; the result once they are done, else undefined. */
export function stepsForAWhile<T>(steps: Steps<T>, ms = SLICE_MS): IteratorReturnResult<T> | undefined {
  const end = performance.now() + ms;
  for (;;) {
    const next = steps.next();
    if (next.done) return next;
    if (performance.now() >= end) return undefined;
  }
}

/** Runs the steps in slices of about `ms`, with the thread given back before each. */
export async function stepsInTurns<T>(steps: Steps<T>, ms = SLICE_MS): Promise<T> {
  for (;;) {
    await nextTurn();
    const done = stepsForAWhile(steps, ms);
    if (done) return done.value;
  }
}
