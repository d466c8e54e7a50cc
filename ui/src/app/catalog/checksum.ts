import { canonicalJson } from './canonical-json';

const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));

/** SHA-256 of bytes, as 64 lower-case hexadecimal characters. */
export async function sha256HexOfBytes(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', bytes);
  let hex = '';
  for (const byte of new Uint8Array(digest)) hex += HEX[byte];
  return hex;
}

/** SHA-256 of the UTF-8 encoding of a text, as 64 lower-case hexadecimal characters. */
export function sha256Hex(text: string): Promise<string> {
  return sha256HexOfBytes(new TextEncoder().encode(text));
}

/** The text a snapshot's checksum is computed over. */
export function checksumInput(schemaVersion: number, catalogId: string, content: unknown): string {
  return canonicalJson({ schemaVersion, catalogId, content });
}

export function snapshotChecksum(schemaVersion: number, catalogId: string, content: unknown): Promise<string> {
  return sha256Hex(checksumInput(schemaVersion, catalogId, content));
}
