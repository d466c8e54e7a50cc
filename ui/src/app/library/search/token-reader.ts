import { compactText, normalizeText, tokenize } from '../text';
import { grownCopy } from './int-lists';
import type { TextTable } from './packed-texts';

export const FNV_OFFSET = 0x811c9dc5 | 0;
const FNV_PRIME = 0x01000193;

export function hashStep(hash: number, code: number): number {
  return Math.imul(hash ^ code, FNV_PRIME);
}

/** Per ASCII code unit, its lower case, with the high bit set when it is a letter or a digit: one load gives both. */
const ASCII_FORM = Uint8Array.from({ length: 0x80 }, (_, code) => {
  const lower = code >= 0x41 && code <= 0x5a ? code | 0x20 : code;
  return (lower >= 0x30 && lower <= 0x39) || (lower >= 0x61 && lower <= 0x7a) ? lower | 0x80 : lower;
});

/**
 * Interns tokens by id. A token is looked up by its code units, gathered while scanning with their
 * hash, and compared with the units of the tokens held, so only a token seen for the first time
 * becomes a string of its own.
 */
export class TokenTable {
  readonly tokens: string[] = [];
  private hashes = new Int32Array(1024);
  /** Every token's code units, one after another; a token's run ends where the next one's starts. */
  private units = new Uint16Array(1 << 14);
  private unitStarts = new Int32Array(1024);
  private slots = new Int32Array(4096).fill(-1);
  private scratch = new Uint16Array(64);

  /** The id of a token already in normal form. */
  idOf(token: string): number {
    if (token.length > this.scratch.length) this.scratch = new Uint16Array(token.length * 2);
    const { scratch } = this;
    let hash = FNV_OFFSET;
    for (let i = 0; i < token.length; i++) hash = hashStep(hash, (scratch[i] = token.charCodeAt(i)));
    const found = this.find(scratch, token.length, hash);
    return found >= 0 ? found : this.insert(token, scratch, token.length, hash, ~found);
  }

  /**
   * The id of the token whose units are bytes[start, start + length), with their hash: the lower
   * case of the ASCII range of text that ends at `end`.
   */
  idOfAsciiBytes(bytes: Uint8Array, start: number, length: number, hash: number, text: string, end: number): number {
    const { slots, hashes, unitStarts, units } = this;
    const mask = slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const id = slots[slot]!;
      if (id < 0) return this.insertAscii(text.slice(end - length, end).toLowerCase(), bytes, start, length, hash, slot);
      if (hashes[id] !== hash) continue;
      // The comparison written out here, not called: it runs once a token, and an engine's first
      // tiers make each call dear.
      const held = unitStarts[id]!;
      if (unitStarts[id + 1]! - held !== length) continue;
      let i = 0;
      while (i < length && units[held + i] === bytes[start + i]) i++;
      if (i === length) return id;
    }
  }

  /** The id of the token with these units, or the complement of its free slot. */
  private find(units: Uint16Array, length: number, hash: number): number {
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const id = this.slots[slot]!;
      if (id < 0) return ~slot;
      if (this.hashes[id] === hash && this.holds(id, units, length)) return id;
    }
  }

  private holds(id: number, units: Uint16Array, length: number): boolean {
    const start = this.unitStarts[id]!;
    if (this.unitStarts[id + 1]! - start !== length) return false;
    const held = this.units;
    for (let i = 0; i < length; i++) if (held[start + i] !== units[i]) return false;
    return true;
  }

  private insertAscii(token: string, bytes: Uint8Array, from: number, length: number, hash: number, slot: number): number {
    const start = this.roomFor(length);
    const { units } = this;
    for (let i = 0; i < length; i++) units[start + i] = bytes[from + i]!;
    return this.added(token, start + length, hash, slot);
  }

  private insert(token: string, units: Uint16Array, length: number, hash: number, slot: number): number {
    const start = this.roomFor(length);
    this.units.set(units.subarray(0, length), start);
    return this.added(token, start + length, hash, slot);
  }

  /** Where the next token's units go, with room for `length` of them. */
  private roomFor(length: number): number {
    if (this.tokens.length + 1 === this.unitStarts.length) {
      this.hashes = grownCopy(this.hashes);
      this.unitStarts = grownCopy(this.unitStarts);
    }
    const start = this.unitStarts[this.tokens.length]!;
    if (start + length > this.units.length) {
      const larger = new Uint16Array(Math.max(this.units.length * 2, start + length));
      larger.set(this.units);
      this.units = larger;
    }
    return start;
  }

  /** Takes in the token whose units were written up to `end`. */
  private added(token: string, end: number, hash: number, slot: number): number {
    const id = this.tokens.length;
    this.tokens.push(token);
    this.unitStarts[id + 1] = end;
    this.hashes[id] = hash;
    this.slots[slot] = id;
    // Kept at most half full, so probe runs stay short.
    if (this.tokens.length * 2 > this.slots.length) this.rehash();
    return id;
  }

  private rehash(): void {
    this.slots = new Int32Array(this.slots.length * 2).fill(-1);
    const mask = this.slots.length - 1;
    for (let id = 0; id < this.tokens.length; id++) {
      let slot = this.hashes[id]! & mask;
      while (this.slots[slot]! >= 0) slot = (slot + 1) & mask;
      this.slots[slot] = id;
    }
  }
}

/**
 * Reads texts as interned token ids, writing their normal and compact forms to tables on the way.
 * An ASCII text is split, hashed and written to both tables in one pass over its characters,
 * without a string per text; any other text takes the full normalisation.
 */
export class TokenReader {
  readonly table = new TokenTable();
  /** The token ids of the last text read, in order, repeats included: the first `count` of them. */
  ids = new Int32Array(256);
  count = 0;
  /** Where the forms of a text go that no table takes. */
  private spare = new Uint8Array(256);

  /** Reads a text; its normal form goes to `normal` and its compact form to `compact`, left open. */
  read(text: string, normal?: TextTable, compact?: TextTable): void {
    if (!this.readAscii(text, normal, compact)) this.readNormalized(text, normal, compact);
  }

  /**
   * Reads the tokens of an ASCII text and writes its forms, where a token's units are the compact
   * form's last ones; false, with nothing written, when the text is not ASCII.
   */
  private readAscii(text: string, normal: TextTable | undefined, compact: TextTable | undefined): boolean {
    const textLength = text.length;
    if (2 * textLength > this.spare.length) this.spare = new Uint8Array(4 * textLength);
    // Tables first, since making room may move them to a new chunk.
    const normalBytes = normal ? normal.room(textLength) : this.spare;
    const compactBytes = compact ? compact.room(textLength) : this.spare;
    const normalStart = normal ? normal.written : 0;
    const compactStart = compact ? compact.written : textLength;
    const { table } = this;
    // The ids are pushed here rather than by a call, for the same reason as the comparison above.
    let { ids } = this;
    let count = 0;
    let normalAt = normalStart;
    let compactAt = compactStart;
    let length = 0;
    let hash = FNV_OFFSET;
    for (let i = 0; i < textLength; i++) {
      const code = text.charCodeAt(i);
      if (code >= 0x80) return false;
      const form = ASCII_FORM[code]!;
      const lower = form & 0x7f;
      normalBytes[normalAt++] = lower;
      if (form !== lower) {
        compactBytes[compactAt++] = lower;
        length++;
        hash = hashStep(hash, lower);
      } else if (length > 0) {
        if (count === ids.length) ids = this.ids = grownCopy(ids);
        ids[count++] = table.idOfAsciiBytes(compactBytes, compactAt - length, length, hash, text, i);
        length = 0;
        hash = FNV_OFFSET;
      }
    }
    if (length > 0) {
      if (count === ids.length) ids = this.ids = grownCopy(ids);
      ids[count++] = table.idOfAsciiBytes(compactBytes, compactAt - length, length, hash, text, textLength);
    }
    this.count = count;
    normal?.wrote(textLength);
    compact?.wrote(compactAt - compactStart);
    return true;
  }

  /** The ids of the last text read, copied into `into` (grown when short). */
  copyIds(into: Int32Array): Int32Array {
    while (into.length < this.count) into = grownCopy(into);
    // A loop rather than a view for set(): it runs once a label, and a view is an object each time.
    for (let t = 0; t < this.count; t++) into[t] = this.ids[t]!;
    return into;
  }

  // From the start of the text, whatever the scan found: lower-casing may depend on the letters
  // before (a final sigma), so only the whole text normalises as it should.
  private readNormalized(text: string, normal: TextTable | undefined, compact: TextTable | undefined): void {
    this.count = 0;
    const normalized = normalizeText(text);
    normal?.putText(normalized);
    compact?.putText(compactText(normalized));
    for (const token of tokenize(normalized)) this.push(this.table.idOf(token));
  }

  private push(id: number): void {
    if (this.count === this.ids.length) this.ids = grownCopy(this.ids);
    this.ids[this.count++] = id;
  }
}
