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

function scheduler(): (run: () => void) => void {
  const scope = globalThis as { setImmediate?: (run: () => void) => unknown };
  if (scope.setImmediate) return (run) => scope.setImmediate!(run);
  if (typeof window !== 'undefined' && globalThis === window) {
    const runs: (() => void)[] = [];
    window.addEventListener('message', (event) => {
      if (event.source === window && event.data === TURN_MESSAGE) runs.shift()?.();
    });
    return (run) => {
      runs.push(run);
      window.postMessage(TURN_MESSAGE, '/');
    };
  }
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

function resumeOne(): void {
  const next = waiting.shift();
  if (waiting.length > 0) schedule!(resumeOne);
  next?.();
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
