// The page's turns for long work (turns.ts): a message the window posts to itself, which runs as
// soon as the thread is free where a timer would be held back once nested. A MessageChannel would
// do the same, but WebKit carries each of its messages through another process, a fifth of a
// millisecond or more a turn. Kept apart from turns.ts so that the workers' bundle leaves it out.
import type { TurnScheduler } from './turns';

/** The window's message for a turn; messages from anywhere else are not turns. */
const TURN_MESSAGE = 'kivo:turn';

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

export function pageTurns(window: Window): TurnScheduler {
  const runs: (() => void)[] = [];
  // When the turn running now began, and how deep its timer is nested: undefined between turns.
  let began: number | undefined;
  let nesting = 0;
  const turn = (run: () => void, level: number) => {
    began = performance.now();
    nesting = level;
    run();
    // Work that the run resumed goes on in the microtasks after it, still within the turn.
    queueMicrotask(() => (began = undefined));
  };
  const later = (run: () => void, level: number) => setTimeout(() => turn(run, level), 0);
  window.addEventListener('message', (event) => {
    if (event.source === window && event.data === TURN_MESSAGE) runs.shift()?.();
  });
  return (run) => {
    if (began === undefined || performance.now() - began < LONG_SLICE_MS) runs.push(() => turn(run, 0));
    else if (nesting < MOST_NESTED) return void later(run, nesting + 1);
    else runs.push(() => later(run, 1));
    window.postMessage(TURN_MESSAGE, '/');
  };
}
