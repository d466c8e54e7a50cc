import { compactText, normalizeText, tokenize } from '../text';
import { grownCopy } from './int-lists';
import type { TextTable } from './packed-texts';

export const FNV_OFFSET = 0x811c9dc5 | 0;
const FNV_PRIME = 0x01000193;

export function hashStep(hash: number, code: number): number {
  return Math.imul(hash ^ code, FNV_PRIME);
}

function hashOf(token: string): number {
  let hash = FNV_OFFSET;
  for (let i = 0; i < token.length; i++) hash = hashStep(hash, token.charCodeAt(i));
  return hash;
}

/** The code unit with ASCII capitals lower-cased, as normalising does for every ASCII text. */
function asciiLower(code: number): number {
  return code >= 0x41 && code <= 0x5a ? code | 0x20 : code;
}

/**
 * Interns tokens by id. A token is looked up by its place in the text it was found in and a hash
 * taken while scanning, so only a token seen for the first time becomes a string of its own.
 */
export class TokenTable {
  readonly tokens: string[] = [];
  private hashes = new Int32Array(1024);
  private slots = new Int32Array(4096).fill(-1);

  /** The id of a token already in normal form. */
  idOf(token: string): number {
    const hash = hashOf(token);
    const found = this.find(token, 0, token.length, hash);
    return found >= 0 ? found : this.insert(token, hash, ~found);
  }

  /** The id of the lower case of text[start, end), an ASCII range whose hash is given. */
  idOfAsciiRange(text: string, start: number, end: number, hash: number): number {
    const found = this.find(text, start, end, hash);
    return found >= 0 ? found : this.insert(text.slice(start, end).toLowerCase(), hash, ~found);
  }

  /** The id of the token that text[start, end) lower-cases to, or the complement of its free slot. */
  private find(text: string, start: number, end: number, hash: number): number {
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const id = this.slots[slot]!;
      if (id < 0) return ~slot;
      if (this.hashes[id] === hash && isLowerCaseOf(this.tokens[id]!, text, start, end)) return id;
    }
  }

  private insert(token: string, hash: number, slot: number): number {
    const id = this.tokens.length;
    this.tokens.push(token);
    if (id === this.hashes.length) this.hashes = grownCopy(this.hashes);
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

/** Whether token is text[start, end) with ASCII capitals lower-cased; tokens hold none. */
function isLowerCaseOf(token: string, text: string, start: number, end: number): boolean {
  if (token.length !== end - start) return false;
  for (let i = 0; i < token.length; i++) if (token.charCodeAt(i) !== asciiLower(text.charCodeAt(start + i))) return false;
  return true;
}

/** Whether an ASCII code unit, lower-cased, is a letter or a digit. */
function isAsciiWordCode(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x7a);
}

/**
 * Reads texts as interned token ids, writing their normal and compact forms to tables on the way.
 * An ASCII text is lower-cased, split and hashed in one pass over its characters, without a
 * string per text; any other text takes the full normalisation.
 */
export class TokenReader {
  readonly table = new TokenTable();
  /** The token ids of the last text read, in order, repeats included. */
  private ids = new Int32Array(256);
  count = 0;
  /** Whether the last text read was ASCII, so that its forms follow from it character by character. */
  ascii = true;

  /** Reads a text; its normal form goes to `normal` and its compact form to `compact`, left open. */
  read(text: string, normal?: TextTable, compact?: TextTable): void {
    this.count = 0;
    this.ascii = true;
    normal?.reserveAscii(text.length);
    compact?.reserveAscii(text.length);
    let start = -1;
    let hash = FNV_OFFSET;
    for (let i = 0; i < text.length; i++) {
      const code = asciiLower(text.charCodeAt(i));
      if (code >= 0x80) return this.readNormalized(text, normal, compact);
      normal?.putAscii(code);
      if (isAsciiWordCode(code)) {
        compact?.putAscii(code);
        if (start < 0) {
          start = i;
          hash = FNV_OFFSET;
        }
        hash = hashStep(hash, code);
      } else if (start >= 0) {
        this.push(this.table.idOfAsciiRange(text, start, i, hash));
        start = -1;
      }
    }
    if (start >= 0) this.push(this.table.idOfAsciiRange(text, start, text.length, hash));
  }

  idAt(t: number): number {
    return this.ids[t]!;
  }

  /** The ids of the last text read, copied into `into` (grown when short). */
  copyIds(into: Int32Array): Int32Array {
    while (into.length < this.count) into = grownCopy(into);
    into.set(this.ids.subarray(0, this.count));
    return into;
  }

  /** Writes the compact form of an ASCII text, left open, as reading it would. */
  writeAsciiCompact(text: string, compact: TextTable): void {
    compact.reserveAscii(text.length);
    for (let i = 0; i < text.length; i++) {
      const code = asciiLower(text.charCodeAt(i));
      if (isAsciiWordCode(code)) compact.putAscii(code);
    }
  }

  // From the start of the text, whatever the scan found: lower-casing may depend on the letters
  // before (a final sigma), so only the whole text normalises as it should.
  private readNormalized(text: string, normal: TextTable | undefined, compact: TextTable | undefined): void {
    this.count = 0;
    this.ascii = false;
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
