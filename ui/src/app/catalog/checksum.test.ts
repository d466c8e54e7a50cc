import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { encodeUtf8, sha256Hex } from './checksum';

type Base64Target = Uint8Array & { setFromBase64?: (base64: string) => { read: number; written: number } };
const prototype = Uint8Array.prototype as Base64Target;
const engineSetFromBase64 = Object.getOwnPropertyDescriptor(prototype, 'setFromBase64');

// As the engines do: decodes into the array, only as many whole three-byte groups as fit.
function setFromBase64(this: Uint8Array, base64: string): { read: number; written: number } {
  const bytes = atob(base64);
  const written = bytes.length <= this.length ? bytes.length : this.length - (this.length % 3);
  for (let i = 0; i < written; i++) this[i] = bytes.charCodeAt(i);
  return { read: base64.length, written };
}

/** Where the encoding of a text first differs from TextEncoder's, or -1. */
function firstDifference(text: string): number {
  const bytes = encodeUtf8(text);
  const expected = new TextEncoder().encode(text);
  for (let i = 0; i < Math.max(bytes.length, expected.length); i++) if (bytes[i] !== expected[i]) return i;
  return -1;
}

function withSetFromBase64(value: typeof setFromBase64 | undefined): void {
  Object.defineProperty(prototype, 'setFromBase64', { value, configurable: true, writable: true });
}

// Pieces are 48 K characters: the texts cross their ends with every kind of character.
const PIECE = 3 << 14;
const texts: [string, string][] = [
  ['nothing', ''],
  ['ASCII over several pieces', 'Torque wrench "M8"\n'.repeat(20_000)],
  ['U+0080 and U+00FF, which btoa takes as one byte each', `${'a'.repeat(PIECE + 5)}\u0080${'b'.repeat(PIECE)}ÿ`],
  ['a two-byte character first, so that the ASCII after it lies unaligned', `é${'a'.repeat(3 * PIECE)}`],
  ['a character past U+00FF at the end of a piece', `${'a'.repeat(PIECE - 1)}€${'c'.repeat(PIECE)}`],
  ['a surrogate pair across the end of a piece', `${'a'.repeat(PIECE - 1)}😀${'d'.repeat(PIECE)}`],
  // A piece after one with a character past U+007F goes in stretches of 3 K characters.
  ['a surrogate pair across the end of a stretch', `é${'a'.repeat(PIECE - 1)}${'b'.repeat((3 << 10) - 1)}😀${'c'.repeat(PIECE)}`],
  ['ASCII and accents by turns', `${'plain '.repeat(1_000)}${'é '.repeat(5_000)}`.repeat(20)],
  ['lone surrogates, each written as U+FFFD', `\ud800${'e'.repeat(PIECE)}\udc00x\ud83d`],
  ['text in another script throughout', 'Drehmomentschlüssel 扳手 ключ '.repeat(10_000)],
];

describe.each([
  ['with btoa and setFromBase64', setFromBase64],
  ['with encodeInto alone', undefined],
])('encodeUtf8 %s', (_way, decoder) => {
  beforeAll(() => withSetFromBase64(decoder));
  afterAll(() => (engineSetFromBase64 ? Object.defineProperty(prototype, 'setFromBase64', engineSetFromBase64) : delete prototype.setFromBase64));

  it.each(texts)('writes the bytes of %s as TextEncoder does', (_case, text) => {
    expect(firstDifference(text)).toBe(-1);
  });

  it('writes every text right into a reused buffer, however long the one before it', () => {
    // Long ASCII first, so that the next texts find stale bytes and too little room for their own.
    for (const text of ['x'.repeat(4 * PIECE), 'é'.repeat(3 * PIECE), 'a'.repeat(PIECE), '扳'.repeat(2 * PIECE)]) {
      expect(firstDifference(text)).toBe(-1);
    }
  });

  it('hashes the encoding', async () => {
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});
