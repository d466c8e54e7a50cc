import { compactText, normalizeText, tokenize } from '../text';
import { grownCopy } from './int-lists';
import type { TextTable } from './packed-texts';

const FNV_OFFSET = 0x811c9dc5 | 0;
const FNV_PRIME = 0x01000193;

function hashStep(hash: number, code: number): number {
  return Math.imul(hash ^ code, FNV_PRIME);
}

/** Per ASCII code unit, its lower case, with the high bit set when it is a letter or a digit: one load gives both. */
const ASCII_FORM = Uint8Array.from({ length: 0x80 }, (_, code) => {
  const lower = code >= 0x41 && code <= 0x5a ? code | 0x20 : code;
  return (lower >= 0x30 && lower <= 0x39) || (lower >= 0x61 && lower <= 0x7a) ? lower | 0x80 : lower;
});

/**
 * Reads texts as interned token ids, writing their normal and compact forms to tables on the way.
 * An ASCII text is split, hashed and written to both tables in one pass over its characters,
 * without a string per text; any other text takes the full normalisation. A token is looked up by
 * its code units and their hash, compared with the units of the tokens held, so only a token seen
 * for the first time becomes a string of its own.
 */
export class TokenReader {
  /** The tokens by id. */
  readonly tokens: string[] = [];
  /** The token ids of the last text read, in order, repeats included: the first `count` of them. */
  ids: Int32Array = new Int32Array(256);
  count = 0;
  /** Every token's code units, one after another; a token's run ends where the next one's starts. */
  private units = new Uint16Array(1 << 14);
  /**
   * Per slot, found by a token's hash, its tail and then its id, or -1. The tail is the token's
   * last four code units, 8 bits each, or -1 when a unit is not ASCII: it tells most tokens apart,
   * and is the whole of a shorter token.
   */
  private slots = new Int32Array(1 << 14).fill(-1);
  private unitStarts = new Int32Array(this.slots.length / 4 + 2);
  /** Where the forms of a text go that no table takes. */
  private spare = new Uint8Array(256);

  /** Reads a text; its normal form goes to `normal` and its compact form to `compact`, left open. */
  read(text: string, normal?: TextTable, compact?: TextTable): void {
    if (!this.readAscii(text, normal, compact)) this.readNormalized(text, normal, compact);
  }

  /**
   * Reads the tokens of an ASCII text and writes its forms, where a token's units are the compact
   * form's last ones; false, with nothing written, when the text is not ASCII. The lookup and the
   * push of each id are written out here, not called: they run once a token, and some engines
   * inline neither.
   */
  private readAscii(text: string, normal: TextTable | undefined, compact: TextTable | undefined): boolean {
    const textLength = text.length;
    if (2 * textLength > this.spare.length) this.spare = new Uint8Array(4 * textLength);
    // Tables first, since making room may move them to a new chunk.
    const normalBytes = normal ? normal.room(textLength) : this.spare;
    const compactBytes = compact ? compact.room(textLength) : this.spare;
    const normalStart = normal ? normal.written : 0;
    const compactStart = compact ? compact.written : textLength;
    let { ids } = this;
    let count = 0;
    let normalAt = normalStart;
    let compactAt = compactStart;
    // A token at a time, up to the separator or the end that closes it.
    for (let i = 0; ; i++) {
      const start = compactAt;
      let hash = FNV_OFFSET;
      let tail = 0;
      for (; i < textLength; i++) {
        const code = text.charCodeAt(i);
        if (code >= 0x80) return false;
        const form = ASCII_FORM[code]!;
        const lower = form & 0x7f;
        normalBytes[normalAt++] = lower;
        if (form === lower) break;
        compactBytes[compactAt++] = lower;
        hash = hashStep(hash, lower);
        tail = (tail << 8) | lower;
      }
      const length = compactAt - start;
      if (length > 0) {
        const { slots, unitStarts, units } = this;
        const mask = slots.length - 2;
        let slot = (hash << 1) & mask;
        let id;
        probe: for (; ; slot = (slot + 2) & mask) {
          id = slots[slot + 1]!;
          if (id < 0) {
            id = this.added(text.slice(i - length, i).toLowerCase(), hash, tail, slot);
            break;
          }
          if (slots[slot] !== tail) continue;
          if (length < 4) break;
          // The tails match, so only the units before the last four are left to compare.
          const held = unitStarts[id]!;
          if (unitStarts[id + 1]! - held !== length) continue;
          for (let k = 0; k < length - 4; k++) if (units[held + k] !== compactBytes[start + k]) continue probe;
          break;
        }
        if (count === ids.length) ids = this.ids = grownCopy(ids);
        ids[count++] = id;
      }
      if (i >= textLength) break;
    }
    this.count = count;
    normal?.wrote(textLength);
    compact?.wrote(compactAt - compactStart);
    return true;
  }

  // From the start of the text, whatever the scan found: lower-casing may depend on the letters
  // before (a final sigma), so only the whole text normalises as it should.
  private readNormalized(text: string, normal: TextTable | undefined, compact: TextTable | undefined): void {
    this.count = 0;
    const normalized = normalizeText(text);
    normal?.putText(normalized);
    compact?.putText(compactText(normalized));
    for (const token of tokenize(normalized)) {
      if (this.count === this.ids.length) this.ids = grownCopy(this.ids);
      this.ids[this.count++] = this.idOf(token);
    }
  }

  /** The id of a token already in normal form. */
  private idOf(token: string): number {
    let hash = FNV_OFFSET;
    let tail = 0;
    for (let i = 0; i < token.length; i++) {
      const unit = token.charCodeAt(i);
      hash = hashStep(hash, unit);
      tail = unit < 0x80 && tail >= 0 ? (tail << 8) | unit : -1;
    }
    const { slots } = this;
    const mask = slots.length - 2;
    let slot = (hash << 1) & mask;
    for (; slots[slot + 1]! >= 0; slot = (slot + 2) & mask) if (this.tokens[slots[slot + 1]!] === token) return slots[slot + 1]!;
    return this.added(token, hash, tail, slot);
  }

  /** Takes in a token at the free slot its hash led to. */
  private added(token: string, hash: number, tail: number, slot: number): number {
    const id = this.tokens.length;
    const start = this.unitStarts[id]!;
    const end = start + token.length;
    // Kept at most half full, so probe runs stay short. Every array grows at once: optimised code
    // that meets a branch it has not seen taken starts over, and this way there is one such branch.
    if ((id + 1) * 4 > this.slots.length || end > this.units.length) slot = this.grown(end, hash);
    this.tokens.push(token);
    this.slots[slot] = tail;
    this.slots[slot + 1] = id;
    this.unitStarts[id + 1] = end;
    for (let i = 0; i < token.length; i++) this.units[start + i] = token.charCodeAt(i);
    return id;
  }

  /** Grows every array, with room for units up to `end`; gives the free slot for `hash` in the new slots. */
  private grown(end: number, hash: number): number {
    const held = this.slots;
    this.slots = new Int32Array(held.length * 2).fill(-1);
    const { unitStarts, units } = this;
    for (let from = 0; from < held.length; from += 2) {
      const id = held[from + 1]!;
      if (id < 0) continue;
      let tokenHash = FNV_OFFSET;
      for (let u = unitStarts[id]!; u < unitStarts[id + 1]!; u++) tokenHash = hashStep(tokenHash, units[u]!);
      const slot = this.freeSlot(tokenHash);
      this.slots[slot] = held[from]!;
      this.slots[slot + 1] = id;
    }
    // Room for the start of every token the slots may take, and one more to close the last.
    this.unitStarts = new Int32Array(this.slots.length / 4 + 2);
    this.unitStarts.set(unitStarts);
    this.units = new Uint16Array(2 * Math.max(units.length, end));
    this.units.set(units);
    return this.freeSlot(hash);
  }

  private freeSlot(hash: number): number {
    const mask = this.slots.length - 2;
    let slot = (hash << 1) & mask;
    while (this.slots[slot + 1]! >= 0) slot = (slot + 2) & mask;
    return slot;
  }
}
