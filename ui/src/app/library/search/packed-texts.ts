import { toWellFormedText } from '../../catalog/text';
import type { Steps } from '../../catalog/turns';
import { IntList } from './int-lists';

/** Many short texts held as one string and their offsets, read back without copying. */
export class PackedTexts {
  constructor(
    readonly text: string,
    /** Where each text starts; one more offset closes the last. */
    readonly starts: Int32Array,
    private readonly separatorLength: number,
  ) {}

  lengthAt(index: number): number {
    return this.starts[index + 1]! - this.separatorLength - this.starts[index]!;
  }

  startsWithAt(index: number, prefix: string): boolean {
    const start = this.starts[index]!;
    if (this.lengthAt(index) < prefix.length) return false;
    // Most texts differ at once: the first code unit spares the call for them.
    return prefix.length === 0 || (this.text.charCodeAt(start) === prefix.charCodeAt(0) && this.text.startsWith(prefix, start));
  }

  at(index: number): string {
    return this.text.slice(this.starts[index], this.starts[index + 1]! - this.separatorLength);
  }
}

const utf8Encoder = new TextEncoder();
// Bytes are held in chunks of this size (or the size of one larger text), each ending where a
// text ends: a table grows without copying, and each chunk decodes alone, in a step of its own.
const CHUNK_BYTES = 1 << 18;

/** A text that UTF-8 cannot carry, and where it starts in its table. */
interface SplicedText {
  start: number;
  text: string;
}

/**
 * Builds packed texts as UTF-8 bytes, decoded into one long-lived string when packed: no string
 * per text, which keeps large builds fast and the garbage collector out of them. Offsets count
 * UTF-16 code units, as string indices do. A text is written as ASCII code units or in one piece,
 * then closed by end(); a text with a lone surrogate, which UTF-8 cannot hold, is spliced back in
 * whole.
 */
export class TextTable {
  /** The chunks filled before the current one, each cut to the texts it holds. */
  private readonly full: Uint8Array[] = [];
  private bytes = new Uint8Array(CHUNK_BYTES);
  /** The bytes used in the current chunk. */
  private byteLength = 0;
  /** The length in code units. */
  private length = 0;
  /** Where the open text starts, in the current chunk's bytes and in code units. */
  private textByteStart = 0;
  private textStart = 0;
  private readonly starts = new IntList();
  private readonly spliced: SplicedText[] = [];
  count = 0;

  constructor(private readonly separator: string) {}

  /**
   * The current chunk, with room for `units` more ASCII code units and the separator; the open
   * text's units go from `written`, and count once `wrote` says how many there are.
   */
  room(units: number): Uint8Array {
    this.reserve(units + this.separator.length);
    return this.bytes;
  }

  /** Where the next code unit goes in the current chunk. */
  get written(): number {
    return this.byteLength;
  }

  /** Counts `units` ASCII code units written from `written` on. */
  wrote(units: number): void {
    this.byteLength += units;
    this.length += units;
  }

  private putAscii(code: number): void {
    this.bytes[this.byteLength++] = code;
    this.length++;
  }

  /** Drops what the open text has written so far. */
  private restart(): void {
    this.byteLength = this.textByteStart;
    this.length = this.textStart;
  }

  /** Writes the open text in one piece, in place of anything written for it so far. */
  putText(text: string): void {
    this.restart();
    this.reserve(3 * (text.length + this.separator.length));
    if (toWellFormedText(text) !== text) this.spliced.push({ start: this.length, text });
    this.byteLength += utf8Encoder.encodeInto(text, this.bytes.subarray(this.byteLength)).written;
    this.length += text.length;
  }

  /** Closes the open text. */
  end(): void {
    this.reserve(this.separator.length);
    for (let i = 0; i < this.separator.length; i++) this.putAscii(this.separator.charCodeAt(i));
    this.starts.push(this.textStart);
    this.textStart = this.length;
    this.textByteStart = this.byteLength;
    this.count++;
  }

  *packSteps(): Steps<PackedTexts> {
    this.starts.push(this.length);
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    let decoded = '';
    for (const chunk of [...this.full, this.bytes.subarray(0, this.byteLength)]) {
      decoded += decoder.decode(chunk);
      yield;
    }
    // The engines copy joined pieces into one string when it is first read: read here, that copy
    // is a step of the build rather than part of the first search.
    decoded.charCodeAt(0);
    yield;
    return new PackedTexts(withSplicedTexts(decoded, this.spliced), this.starts.pack(), this.separator.length);
  }

  /** Room for `bytes` more in the current chunk; the open text moves to a new one if need be. */
  private reserve(bytes: number): void {
    // Small enough for the engines to inline into every write; the move is rare.
    if (this.byteLength + bytes > this.bytes.length) this.moveToNewChunk(bytes);
  }

  private moveToNewChunk(bytes: number): void {
    const open = this.bytes.subarray(this.textByteStart, this.byteLength);
    const next = new Uint8Array(Math.max(CHUNK_BYTES, open.length + bytes));
    next.set(open);
    this.full.push(this.bytes.subarray(0, this.textByteStart));
    this.bytes = next;
    this.textByteStart = 0;
    this.byteLength = open.length;
  }
}

/** The text with each spliced text put back over the replacement characters UTF-8 gave it. */
function withSplicedTexts(text: string, spliced: readonly SplicedText[]): string {
  if (spliced.length === 0) return text;
  const pieces = [];
  let done = 0;
  for (const { start, text: original } of spliced) {
    pieces.push(text.slice(done, start), original);
    done = start + original.length;
  }
  pieces.push(text.slice(done));
  return pieces.join('');
}
