// The index parts of several catalogs joined into one: a search ranks every entry by its own texts
// alone, so the joined parts answer as one build over all their documents would.
import type { Steps } from '../../catalog/turns';
import { EntryBuilder, type PackedEntries } from './entries';
import { IndexParts } from './index-parts';
import { joinedOffsets } from './int-lists';
import { PackedTexts } from './packed-texts';
import type { Postings, TokenShapes } from './postings';

// Small enough that the merge's first steps, before the engine has optimised it, stay short.
const TOKENS_PER_STEP = 1 << 11;
const POSTINGS_PER_STEP = 1 << 16;

/**
 * The parts as one, their entries in the order given: the same tables that one build over all
 * their documents makes. The texts and tokens are shared, not copied.
 */
export function* joinedPartsSteps(parts: readonly IndexParts[]): Steps<IndexParts> {
  if (parts.length === 0) return yield* IndexParts.packedSteps(new EntryBuilder());
  if (parts.length === 1) return parts[0]!;
  const entries = parts.map((part) => part.entries);
  // A table a step: on an engine not yet warmed up, all of them at once hold the thread for tens
  // of milliseconds.
  const keys = ([] as string[]).concat(...entries.map((part) => part.keys));
  yield;
  const labels = PackedTexts.joined(entries.map((part) => part.labels));
  const depths = joinedValues(entries.map((part) => part.depths));
  yield;
  const keywords = PackedTexts.joined(entries.map((part) => part.keywords));
  const keywordStarts = joinedOffsets(entries.map((part) => part.keywordStarts));
  yield;
  const compacts = PackedTexts.joined(entries.map((part) => part.compacts));
  const compactStarts = joinedOffsets(entries.map((part) => part.compactStarts));
  yield;
  const joined: PackedEntries = { keys, labels, depths, keywords, keywordStarts, compacts, compactStarts };
  const merge = new TokenMerge(parts);
  // The postings' memory alone may take an engine a few milliseconds to clear.
  yield;
  while (merge.take()) yield;
  return new IndexParts(joined, merge.postings(), merge.shapes());
}

function joinedValues(lists: readonly Int32Array[]): Int32Array {
  const joined = new Int32Array(lists.reduce((sum, list) => sum + list.length, 0));
  let at = 0;
  for (const list of lists) {
    joined.set(list, at);
    at += list.length;
  }
  return joined;
}

/**
 * The sorted union of the parts' dictionaries, with each token's postings as it is taken: its lists
 * in the parts, one after another in the parts' order, each part's entries counted after those of
 * the parts before it, so every list stays ascending and is written once, where it ends up. The
 * parts' next tokens meet in a tree of matches that keeps each match's loser, so a token taken
 * costs one comparison a level.
 */
class TokenMerge {
  private readonly dicts: string[][];
  private readonly heads: string[];
  private readonly next: Int32Array;
  private readonly ended: Uint8Array;
  /** Per part, what its postings count after. */
  private readonly shifts: Int32Array;
  /** Each match's loser, the parts' leaves below them; at 0, the part whose token goes next. */
  private readonly tree: Int32Array;
  private readonly dict: string[] = [];
  private readonly start: Uint32Array;
  private readonly data: Int32Array;
  private readonly masks: Int32Array;
  private readonly lengths: Int32Array;
  private last: string | undefined;
  private at = 0;

  constructor(private readonly parts: readonly IndexParts[]) {
    this.dicts = parts.map((part) => part.postings[0]);
    this.heads = this.dicts.map((dict) => dict[0] ?? '');
    this.next = new Int32Array(parts.length);
    this.ended = Uint8Array.from(this.dicts, (dict) => (dict.length === 0 ? 1 : 0));
    this.shifts = new Int32Array(parts.length);
    let most = 0;
    let postings = 0;
    parts.forEach((part, p) => {
      if (p > 0) this.shifts[p] = this.shifts[p - 1]! + 4 * parts[p - 1]!.entryCount;
      most += part.postings[0].length;
      postings += part.postings[2].length;
    });
    this.start = new Uint32Array(most + 1);
    this.data = new Int32Array(postings);
    this.masks = new Int32Array(most);
    this.lengths = new Int32Array(most);
    // Each part rises from its leaf until it meets an empty match, where it waits for the other side.
    this.tree = new Int32Array(parts.length).fill(-1);
    for (let p = 0; p < parts.length; p++) this.play(p);
  }

  /**
   * Takes a step's tokens and their postings; whether any are left. The loop lives in a plain
   * method rather than in the generator, which engines optimise more readily, and sooner on a
   * first run.
   */
  take(): boolean {
    const { parts, dicts, heads, next, ended, shifts, tree, dict, start, data, masks, lengths } = this;
    let { at, last } = this;
    const stepEnd = at + POSTINGS_PER_STEP;
    for (let taken = 0; taken < TOKENS_PER_STEP && at < stepEnd; taken++) {
      const part = tree[0]!;
      if (ended[part] === 1) {
        start[dict.length] = at;
        return false;
      }
      const position = next[part]!;
      const token = heads[part]!;
      const { postings, shapes } = parts[part]!;
      if (token !== last) {
        start[dict.length] = at;
        masks[dict.length] = shapes.masks[position]!;
        lengths[dict.length] = shapes.lengths[position]!;
        dict.push((last = token));
      }
      const partStart = postings[1];
      const partData = postings[2];
      const shift = shifts[part]!;
      for (let p = partStart[position]!, end = partStart[position + 1]!; p < end; p++) data[at++] = partData[p]! + shift;
      const partDict = dicts[part]!;
      if (position + 1 < partDict.length) {
        next[part] = position + 1;
        heads[part] = partDict[position + 1]!;
      } else {
        ended[part] = 1;
      }
      this.play(part);
    }
    this.at = at;
    this.last = last;
    return true;
  }

  /** Plays the part's next token up from its leaf: at each match the first of the two rises, and the other stays. */
  private play(part: number): void {
    const { heads, ended, tree } = this;
    let rising = part;
    for (let match = (part + tree.length) >> 1; match > 0; match >>= 1) {
      const other = tree[match]!;
      if (other < 0) {
        tree[match] = rising;
        return;
      }
      // A part whose tokens are all taken comes last; equal tokens go in the parts' order, for
      // their lists to follow that order.
      if (ended[other] === 0 && (ended[rising] === 1 || (other < rising ? !(heads[rising]! < heads[other]!) : heads[other]! < heads[rising]!))) {
        tree[match] = rising;
        rising = other;
      }
    }
    tree[0] = rising;
  }

  postings(): Postings {
    return [this.dict, this.start.slice(0, this.dict.length + 1), this.data];
  }

  shapes(): TokenShapes {
    const size = this.dict.length;
    return { masks: this.masks.slice(0, size), lengths: this.lengths.slice(0, size) };
  }
}
