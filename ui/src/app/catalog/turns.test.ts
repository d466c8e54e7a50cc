import { describe, expect, it } from 'vitest';
import { nextTurn, stepsInTurns, type Steps } from './turns';

describe('nextTurn', () => {
  it('resumes waiting work one piece per turn, first come first served', async () => {
    const order: string[] = [];
    const chain = async (name: string) => {
      for (let piece = 0; piece < 3; piece++) {
        await nextTurn();
        order.push(`${name}${piece}`);
      }
    };
    await Promise.all([chain('a'), chain('b')]);
    expect(order).toEqual(['a0', 'b0', 'a1', 'b1', 'a2', 'b2']);
  });

  it('runs steps in turns to their result, giving the thread back between slices', async () => {
    function* counting(): Steps<number> {
      let total = 0;
      for (let step = 0; step < 5; step++) {
        // Each step takes longer than a slice, so each slice runs one.
        const end = performance.now() + 10;
        while (performance.now() < end) total++;
        yield;
      }
      return total;
    }
    let otherTurns = 0;
    let done = false;
    const other = (async () => {
      while (!done) {
        await nextTurn();
        otherTurns++;
      }
    })();
    const total = await stepsInTurns(counting());
    done = true;
    await other;
    expect(total).toBeGreaterThan(0);
    expect(otherTurns).toBeGreaterThanOrEqual(5);
  });
});
