// Long work gives the thread back between its steps, so that keys and rendering never wait long
// for it. Waiting work resumes one piece per turn, first come first served: pieces released
// together would hold the thread together. The page takes turns of its own (page-turns.ts); a
// worker uses a MessageChannel. Node drains such a channel without letting timers in between, so
// there (tests, benchmarks) a turn is setImmediate's; a shell with neither waits for a timer.
const waiting: (() => void)[] = [];

/** Runs work at a later turn of the thread. */
export type TurnScheduler = (run: () => void) => void;
let schedule: TurnScheduler | undefined;

/** From now on turns come from `scheduler`: the page takes its own (page-turns.ts) as it starts. */
export function useTurnScheduler(scheduler: TurnScheduler): void {
  schedule = scheduler;
}

function scheduler(): TurnScheduler {
  const scope = globalThis as { setImmediate?: (run: () => void) => unknown };
  if (scope.setImmediate) return (run) => scope.setImmediate!(run);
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
