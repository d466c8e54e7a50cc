import { toWellFormedText } from '../../catalog/text';
import type { Steps } from '../../catalog/turns';
import { IntList, joinedOffsets, upperBound } from './int-lists';

export interface PackedTextsMessage {
  pieces: readonly string[];
  pieceFirsts: Int32Array;
  pieceStarts: Int32Array;
  starts: Int32Array;
  separatorLength: number;
}

/**
 * Many short texts held as a few long strings, the pieces, and their offsets, read back without
 * copying. Each text lies whole in one piece; offsets count code units over all pieces in turn.
 */
export class PackedTexts {
  constructor(
    readonly pieces: readonly string[],
    /** Per piece, the index of its first text. */
    private readonly pieceFirsts: Int32Array,
    /** Per piece, where it starts among the code units of all pieces. */
    private readonly pieceStarts: Int32Array,
    /** Where each text starts; one more offset closes the last. */
    readonly starts: Int32Array,
    private readonly separatorLength: number,
  ) {}

  static fromMessage({ pieces, pieceFirsts, pieceStarts, starts, separatorLength }: PackedTextsMessage): PackedTexts {
    return new PackedTexts(pieces, pieceFirsts, pieceStarts, starts, separatorLength);
  }

  /** What crosses to another thread; its arrays are to be handed over with it. */
  toMessage(): PackedTextsMessage {
    const { pieces, pieceFirsts, pieceStarts, starts, separatorLength } = this;
    return { pieces, pieceFirsts, pieceStarts, starts, separatorLength };
  }

  /** The tables one after another, as one: their pieces are shared, not copied. */
  static joined(tables: readonly PackedTexts[]): PackedTexts {
    const pieces: string[] = [];
    const pieceFirsts: number[] = [];
    const pieceStarts: number[] = [];
    let textBase = 0;
    let unitBase = 0;
    for (const table of tables) {
      table.pieces.forEach((piece, p) => {
        pieces.push(piece);
        pieceFirsts.push(table.pieceFirsts[p]! + textBase);
        pieceStarts.push(table.pieceStarts[p]! + unitBase);
      });
      textBase += table.starts.length - 1;
      unitBase += table.starts[table.starts.length - 1]!;
    }
    const starts = joinedOffsets(tables.map((table) => table.starts));
    return new PackedTexts(pieces, Int32Array.from(pieceFirsts), Int32Array.from(pieceStarts), starts, tables[0]!.separatorLength);
  }

  lengthAt(index: number): number {
    return this.starts[index + 1]! - this.separatorLength - this.starts[index]!;
  }

  startsWithAt(index: number, prefix: string): boolean {
    if (this.lengthAt(index) < prefix.length) return false;
    if (prefix.length === 0) return true;
    const piece = this.pieceOf(index);
    const text = this.pieces[piece]!;
    const start = this.starts[index]! - this.pieceStarts[piece]!;
    // Most texts differ at once: the first code unit spares the call for them.
    return text.charCodeAt(start) === prefix.charCodeAt(0) && text.startsWith(prefix, start);
  }

  at(index: number): string {
    const piece = this.pieceOf(index);
    const start = this.starts[index]! - this.pieceStarts[piece]!;
    return this.pieces[piece]!.slice(start, start + this.lengthAt(index));
  }

  /** Gives `found` the index of the text at each place where `part` occurs. */
  forEachHolding(part: string, found: (index: number) => void): void {
    for (let piece = 0; piece < this.pieces.length; piece++) {
      const text = this.pieces[piece]!;
      const offset = this.pieceStarts[piece]!;
      for (let at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) found(upperBound(this.starts, offset + at) - 1);
    }
  }

  private pieceOf(index: number): number {
    return upperBound(this.pieceFirsts, index) - 1;
  }
}

const utf8Encoder = new TextEncoder();
// Bytes are written to a chunk of this size (or the size of one larger text), which is decoded
// into a piece once full, where a text ends, and then written again: the tables take little
// memory of their own while they are built, and each decode is short.
const CHUNK_BYTES = 1 << 18;

/** A text that UTF-8 cannot carry, and where it starts in its table. */
interface SplicedText {
  start: number;
  text: string;
}

/**
 * Builds packed texts as UTF-8 bytes, decoded into long-lived pieces a chunk at a time: no string
 * per text, which keeps large builds fast and the garbage collector out of them. Offsets count
 * UTF-16 code units, as string indices do. A text is written as ASCII code units or in one piece,
 * then closed by end(); a text with a lone surrogate, which UTF-8 cannot hold, is spliced back in
 * whole.
 */
export class TextTable {
  private readonly pieces: string[] = [];
  private readonly pieceFirsts = new IntList();
  private readonly pieceStarts = new IntList();
  private readonly decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  private bytes = new Uint8Array(CHUNK_BYTES);
  /** The bytes used in the chunk. */
  private byteLength = 0;
  /** The length in code units. */
  private length = 0;
  /** Where the chunk's texts start, in code units, and the index of its first text. */
  private chunkStart = 0;
  private chunkFirst = 0;
  /** Where the open text starts, in the chunk's bytes and in code units. */
  private textByteStart = 0;
  private textStart = 0;
  private readonly starts = new IntList();
  private readonly spliced: SplicedText[] = [];
  /** The first spliced text not yet in a piece. */
  private splicedDone = 0;
  count = 0;

  constructor(private readonly separator: string) {}

  /**
   * The chunk, with room for `units` more ASCII code units and the separator; the open text's
   * units go from `written`, and count once `wrote` says how many there are.
   */
  room(units: number): Uint8Array {
    this.reserve(units + this.separator.length);
    return this.bytes;
  }

  /** Where the next code unit goes in the chunk. */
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
    this.decodeChunk(this.byteLength, this.length);
    yield;
    return new PackedTexts(this.pieces, this.pieceFirsts.pack(), this.pieceStarts.pack(), this.starts.pack(), this.separator.length);
  }

  /** Room for `bytes` more in the chunk; the texts before the open one become a piece if need be. */
  private reserve(bytes: number): void {
    // Small enough for the engines to inline into every write; the move is rare.
    if (this.byteLength + bytes > this.bytes.length) this.startChunk(bytes);
  }

  /** Decodes the closed texts into a piece and moves the open text to the front of the chunk, or of a larger one. */
  private startChunk(bytes: number): void {
    this.decodeChunk(this.textByteStart, this.textStart);
    const open = this.byteLength - this.textByteStart;
    if (open + bytes > this.bytes.length) {
      const larger = new Uint8Array(Math.max(CHUNK_BYTES, open + bytes));
      larger.set(this.bytes.subarray(this.textByteStart, this.byteLength));
      this.bytes = larger;
    } else {
      this.bytes.copyWithin(0, this.textByteStart, this.byteLength);
    }
    this.textByteStart = 0;
    this.byteLength = open;
  }

  /** Makes a piece of the chunk's first `byteEnd` bytes, which end where the text at code unit `end` starts. */
  private decodeChunk(byteEnd: number, end: number): void {
    if (end === this.chunkStart && this.pieces.length > 0) return;
    const decoded = this.decoder.decode(this.bytes.subarray(0, byteEnd));
    this.pieces.push(this.withSplicedTexts(decoded, end));
    this.pieceFirsts.push(this.chunkFirst);
    this.pieceStarts.push(this.chunkStart);
    this.chunkStart = end;
    this.chunkFirst = this.count;
  }

  /** The piece with each spliced text in it put back over the replacement characters UTF-8 gave it. */
  private withSplicedTexts(piece: string, end: number): string {
    const { spliced, chunkStart } = this;
    if (this.splicedDone === spliced.length || spliced[this.splicedDone]!.start >= end) return piece;
    const parts = [];
    let done = 0;
    for (; this.splicedDone < spliced.length && spliced[this.splicedDone]!.start < end; this.splicedDone++) {
      const { start, text } = spliced[this.splicedDone]!;
      parts.push(piece.slice(done, start - chunkStart), text);
      done = start - chunkStart + text.length;
    }
    parts.push(piece.slice(done));
    return parts.join('');
  }
}
