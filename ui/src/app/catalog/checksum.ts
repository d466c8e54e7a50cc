import { canonicalJson } from './canonical-json';
import { allSteps, type Steps } from './turns';

const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));
const encoder = new TextEncoder();

// Fresh memory for a large text costs more than encoding into memory already in use, so the last
// buffer is reused while it lives; the collector may take it back at any time. An encoding in steps
// holds it until its last step, so that two never write into it at once.
let lastBuffer: WeakRef<Uint8Array<ArrayBuffer>> | undefined;

// How many characters a step of an encoding in steps encodes.
const ENCODE_PIECE = 3 << 14;

interface Base64Decoding {
  setFromBase64(base64: string): { read: number; written: number };
}

/** The index of the first byte of bytes[from, to) past 0x7f, or `to`; four bytes a step where they are aligned. */
function firstNonAscii(bytes: Uint8Array, from: number, to: number): number {
  let i = from;
  for (; ((bytes.byteOffset + i) & 3) !== 0; i++) {
    if (i === to) return to;
    if (bytes[i]! > 0x7f) return i;
  }
  const words = new Int32Array(bytes.buffer, bytes.byteOffset + i, (to - i) >> 2);
  let word = 0;
  while (word < words.length && (words[word]! & 0x80808080) === 0) word++;
  for (i += 4 * word; i < to; i++) if (bytes[i]! > 0x7f) return i;
  return to;
}

/**
 * Writes the piece's characters at `at` one byte each, natively: btoa writes them as base64 and
 * setFromBase64 decodes that into the buffer, several times faster in JavaScriptCore than
 * encodeInto, which goes a code point at a time. Those bytes are the UTF-8 ones up to the first
 * character past U+007F (btoa writes one byte for each up to U+00FF), so the answer is how many
 * of the piece's characters, from its start, are written in UTF-8; -1 when btoa refuses the piece
 * for a character past U+00FF.
 */
function asciiWritten(piece: string, buffer: Uint8Array, at: number): number {
  let base64: string;
  try {
    base64 = btoa(piece);
  } catch {
    return -1;
  }
  const { written } = (buffer.subarray(at) as unknown as Base64Decoding).setFromBase64(base64);
  return firstNonAscii(buffer, at, at + written) - at;
}

// After a piece with a character past U+007F the next goes in short stretches, each tried natively,
// so that text with such characters here and there is still written mostly natively; a piece
// found ASCII throughout is followed by a whole one again.
const STRETCH = 3 << 10;

/** The end of a piece of text[from, ...) of at most `length` characters; a surrogate pair is kept whole. */
function pieceEnd(text: string, from: number, length: number): number {
  const to = Math.min(from + length, text.length);
  return to < text.length && (text.charCodeAt(to - 1) & 0xfc00) === 0xd800 ? to + 1 : to;
}

/** The bytes of a stretch whose first `ascii` characters are written at `at`, with encodeInto writing the rest; -1 when it has no room. */
function writtenRest(stretch: string, ascii: number, buffer: Uint8Array, at: number): number {
  if (ascii === stretch.length) return ascii;
  const rest = ascii === 0 ? stretch : stretch.slice(ascii);
  const done = encoder.encodeInto(rest, buffer.subarray(at + ascii));
  return done.read < rest.length ? -1 : ascii + done.written;
}

/**
 * The bytes written for the piece at `at`, or -1 when the buffer has no room for them: natively in
 * stretches of `span` characters (none for encodeInto alone), and with encodeInto alone after a
 * character past U+00FF, which btoa refuses.
 */
function encodePiece(piece: string, buffer: Uint8Array, at: number, span: number): number {
  let natively = span > 0;
  let read = 0;
  let written = 0;
  while (read < piece.length) {
    const to = natively ? pieceEnd(piece, read, span) : piece.length;
    const stretch = read === 0 && to === piece.length ? piece : piece.slice(read, to);
    const ascii = natively ? asciiWritten(stretch, buffer, at + written) : -1;
    natively &&= ascii >= 0;
    const stretchBytes = writtenRest(stretch, Math.max(ascii, 0), buffer, at + written);
    if (stretchBytes < 0) return -1;
    read = to;
    written += stretchBytes;
  }
  return written;
}

/**
 * The UTF-8 encoding of a text, a piece at a time, in a buffer that the next encoding may reuse:
 * use it in the step that ends the encoding, as the digest does, which copies its input when called.
 */
export function* encodeUtf8Steps(text: string): Steps<Uint8Array<ArrayBuffer>> {
  const natively = typeof btoa === 'function' && typeof (Uint8Array.prototype as Partial<Base64Decoding>).setFromBase64 === 'function';
  let span = natively ? ENCODE_PIECE : 0;
  const held = lastBuffer?.deref();
  lastBuffer = undefined;
  // A text never has more UTF-16 code units than UTF-8 bytes; more room is made when it needs it.
  let buffer: Uint8Array<ArrayBuffer> = held && held.length >= text.length ? held : new Uint8Array(text.length + (text.length >> 3) + 16);
  let read = 0;
  let written = 0;
  while (read < text.length) {
    const to = pieceEnd(text, read, ENCODE_PIECE);
    const piece = read === 0 && to === text.length ? text : text.slice(read, to);
    const pieceBytes = encodePiece(piece, buffer, written, span);
    if (pieceBytes < 0) {
      const larger = new Uint8Array(Math.max(2 * buffer.length, written + 3 * piece.length));
      larger.set(buffer.subarray(0, written));
      buffer = larger;
      continue;
    }
    read = to;
    written += pieceBytes;
    if (natively) span = pieceBytes === piece.length ? ENCODE_PIECE : STRETCH;
    if (read < text.length) yield;
  }
  lastBuffer = new WeakRef(buffer);
  return buffer.subarray(0, written);
}

/** The same encoding at once. */
export function encodeUtf8(text: string): Uint8Array<ArrayBuffer> {
  return allSteps(encodeUtf8Steps(text));
}

/** SHA-256 of bytes, as 64 lower-case hexadecimal characters. */
export async function sha256HexOfBytes(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', bytes);
  let hex = '';
  for (const byte of new Uint8Array(digest)) hex += HEX[byte];
  return hex;
}

/** SHA-256 of the UTF-8 encoding of a text, as 64 lower-case hexadecimal characters. */
export function sha256Hex(text: string): Promise<string> {
  return sha256HexOfBytes(encodeUtf8(text));
}

/** The text a snapshot's checksum is computed over. */
export function checksumInput(schemaVersion: number, catalogId: string, content: unknown): string {
  return canonicalJson({ schemaVersion, catalogId, content });
}

export function snapshotChecksum(schemaVersion: number, catalogId: string, content: unknown): Promise<string> {
  return sha256Hex(checksumInput(schemaVersion, catalogId, content));
}
