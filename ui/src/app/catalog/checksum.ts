import { canonicalJson } from './canonical-json';
import { allSteps, type Steps } from './turns';

const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));
const encoder = new TextEncoder();

// Fresh memory for a large text costs more than encoding into memory already in use, so the last
// buffer is reused while it lives; the collector may take it back at any time. An encoding in steps
// holds it until its last step, so that two never write into it at once.
let lastBuffer: WeakRef<Uint8Array<ArrayBuffer>> | undefined;

// How many characters a step of an encoding in steps encodes.
const ENCODE_PIECE = 1 << 16;

/**
 * The UTF-8 encoding of a text, a piece at a time, in a buffer that the next encoding may reuse:
 * use it in the step that ends the encoding, as the digest does, which copies its input when called.
 */
export function* encodeUtf8Steps(text: string): Steps<Uint8Array<ArrayBuffer>> {
  const held = lastBuffer?.deref();
  lastBuffer = undefined;
  // A text never has more UTF-16 code units than UTF-8 bytes; more room is made when it needs it.
  let buffer: Uint8Array<ArrayBuffer> = held && held.length >= text.length ? held : new Uint8Array(text.length + (text.length >> 3) + 16);
  let read = 0;
  let written = 0;
  while (read < text.length) {
    let to = Math.min(read + ENCODE_PIECE, text.length);
    // A surrogate pair is encoded whole.
    if (to < text.length && (text.charCodeAt(to - 1) & 0xfc00) === 0xd800) to += 1;
    const piece = read === 0 && to === text.length ? text : text.slice(read, to);
    const done = encoder.encodeInto(piece, buffer.subarray(written));
    if (done.read < piece.length) {
      const larger = new Uint8Array(Math.max(2 * buffer.length, written + 3 * piece.length));
      larger.set(buffer.subarray(0, written));
      buffer = larger;
      continue;
    }
    read = to;
    written += done.written;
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
