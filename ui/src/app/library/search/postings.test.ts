import { describe, expect, it } from 'vitest';
import { orderKey } from './postings';

// Around the key's edges: six units and past them, units just below, at and above the last that a
// byte holds, units past a byte that differ after the first or come after six, NUL, and surrogates.
const TOKENS = [
  '', '\u0000', 'a', 'a\u0000', 'a\u0000b', 'ab', 'abcdef', 'abcdefg', 'abcdefh', 'abcdeg', 'abcdegg',
  'abcde\u00fd', 'abcde\u00fdz', 'abcde\u00fe', 'abcde\u00ff', 'abcde\u0100', '\u00fd', '\u00fe', '\u00ff',
  '\u0100a', '\u0100b', '\u0200a', 'x\u0100a', 'x\u0200', '日本', '日本語', '𠀀', '﨎', '\uffff', 'zzzzzz', 'zzzzzzz', 'abcdef\u0100',
];

describe('orderKey', () => {
  it('orders every pair of tokens as their code units do, and tells equal tokens by an even key', () => {
    for (const a of TOKENS) {
      for (const b of TOKENS) {
        const [keyA, keyB] = [orderKey(a), orderKey(b)];
        if (keyA < keyB) expect([a, b, a < b]).toEqual([a, b, true]);
        if (keyA === keyB && keyA % 2 === 0) expect(a).toBe(b);
        if (a === b) expect(Object.is(keyA, keyB)).toBe(true);
      }
    }
  });

  it('leaves to their strings only the tokens it does not hold whole', () => {
    const left = (key: number) => Number.isNaN(key) || key % 2 === 1;
    expect(TOKENS.filter((token) => left(orderKey(token)))).toEqual(
      TOKENS.filter((token) => token.length > 6 || /[^\u0000-\u00fd]/.test(token.slice(0, 6))),
    );
  });
});
