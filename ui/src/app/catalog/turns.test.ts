import { describe, expect, it } from 'vitest';
import { nextTurn } from './turns';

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
});
