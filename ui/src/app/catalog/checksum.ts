import { canonicalJson } from './canonical-json';

const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));
const encoder = new TextEncoder();

// Fresh memory for a large text costs more than encoding into memory already in use, so the last
// buffer is reused while it lives; the collector may take it back at any time.
let lastBuffer: WeakRef<Uint8Array<ArrayBuffer>> | undefined;

/**
 * The UTF-8 encoding of a text, in a buffer that the next call may reuse: use it before anything
 * else can encode, as the digest does, which copies its input when called.
 */
export function encodeUtf8(text: string): Uint8Array<ArrayBuffer> {
  const buffer = lastBuffer?.deref();
  // A text never has more UTF-16 code units than UTF-8 bytes.
  if (buffer && buffer.length >= text.length) {
    const { read, written } = encoder.encodeInto(text, buffer);
    if (read === text.length) return buffer.subarray(0, written);
  }
  const encoded = encoder.encode(text);
  lastBuffer = new WeakRef(encoded);
  return encoded;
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
