// The index parts of several catalogs joined into one: a search ranks every entry by its own texts
// alone, so the joined parts answer as one build over all their documents would.
import type { Steps } from '../../catalog/turns';
import { EntryBuilder, type PackedEntries } from './entries';
import { IndexParts, type TokenShapes } from './index-parts';
import { joinedOffsets } from './int-lists';
import { PackedTexts } from './packed-texts';
import type { Postings } from './postings';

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
  const { dict, shapes, ranks } = yield* joinedDictionarySteps(parts);
  return new IndexParts(joined, yield* joinedPostingsSteps(parts, dict, ranks), shapes);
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

interface JoinedDictionary {
  dict: string[];
  shapes: TokenShapes;
  /** Per part, each of its tokens' place in the joined dictionary. */
  ranks: Int32Array[];
}

/** The sorted union of the parts' dictionaries, by a merge of them all at once over a heap of the parts. */
function* joinedDictionarySteps(parts: readonly IndexParts[]): Steps<JoinedDictionary> {
  const dicts = parts.map((part) => part.postings[0]);
  const most = dicts.reduce((sum, dict) => sum + dict.length, 0);
  const shapes = { masks: new Int32Array(most), lengths: new Int32Array(most) };
  const merged: JoinedDictionary = { dict: [], shapes, ranks: dicts.map((dict) => new Int32Array(dict.length)) };
  const next = new Int32Array(parts.length);
  const heap = new TokenHeap(dicts, next);
  while (mergeTokens(parts, heap, next, merged, TOKENS_PER_STEP)) yield;
  const { dict, ranks } = merged;
  return { dict, shapes: { masks: shapes.masks.slice(0, dict.length), lengths: shapes.lengths.slice(0, dict.length) }, ranks };
}

/**
 * Takes up to `count` tokens of the parts, in order, into the merge; whether any are left. The loop
 * lives in a plain function rather than in the generator, which engines optimise more readily, and
 * sooner on a first run.
 */
function mergeTokens(parts: readonly IndexParts[], heap: TokenHeap, next: Int32Array, merged: JoinedDictionary, count: number): boolean {
  const { dict, ranks } = merged;
  const { masks, lengths } = merged.shapes;
  for (let taken = 0; taken < count && heap.size > 0; taken++) {
    const part = heap.top;
    const position = next[part]!;
    const token = heap.topToken;
    if (dict.length === 0 || dict[dict.length - 1] !== token) {
      masks[dict.length] = parts[part]!.shapes.masks[position]!;
      lengths[dict.length] = parts[part]!.shapes.lengths[position]!;
      dict.push(token);
    }
    ranks[part]![position] = dict.length - 1;
    next[part] = position + 1;
    heap.advanceTop();
  }
  return heap.size > 0;
}

/** The parts whose next token is the least on top; a part leaves once its tokens are all taken. */
class TokenHeap {
  private readonly parts: number[] = [];
  /** Per part, its next token: each comparison then takes two loads, not six. */
  private readonly heads: string[];

  constructor(
    private readonly dicts: readonly (readonly string[])[],
    private readonly next: Int32Array,
  ) {
    this.heads = dicts.map((dict) => dict[0] ?? '');
    dicts.forEach((dict, part) => {
      if (dict.length > 0) this.parts.push(part);
    });
    for (let at = (this.parts.length >> 1) - 1; at >= 0; at--) this.siftDown(at);
  }

  get size(): number {
    return this.parts.length;
  }

  get top(): number {
    return this.parts[0]!;
  }

  get topToken(): string {
    return this.heads[this.parts[0]!]!;
  }

  /** Places the top again after its part moved to its next token, or drops the part at its end. */
  advanceTop(): void {
    const part = this.parts[0]!;
    const dict = this.dicts[part]!;
    if (this.next[part]! === dict.length) {
      const last = this.parts.pop()!;
      if (this.parts.length === 0) return;
      this.parts[0] = last;
    } else {
      this.heads[part] = dict[this.next[part]!]!;
    }
    this.siftDown(0);
  }

  private less(a: number, b: number): boolean {
    const tokenA = this.heads[a]!;
    const tokenB = this.heads[b]!;
    return tokenA < tokenB || (tokenA === tokenB && a < b);
  }

  private siftDown(from: number): void {
    const { parts } = this;
    let at = from;
    for (;;) {
      const left = 2 * at + 1;
      if (left >= parts.length) return;
      const right = left + 1;
      const least = right < parts.length && this.less(parts[right]!, parts[left]!) ? right : left;
      if (!this.less(parts[least]!, parts[at]!)) return;
      [parts[at], parts[least]] = [parts[least]!, parts[at]!];
      at = least;
    }
  }
}

/**
 * Each joined token's postings: its lists in the parts, one after another in the parts' order, with
 * each part's entries counted after those of the parts before it, so every list stays ascending.
 */
function* joinedPostingsSteps(parts: readonly IndexParts[], dict: string[], ranks: readonly Int32Array[]): Steps<Postings> {
  const start = new Uint32Array(dict.length + 1);
  parts.forEach((part, p) => countPartPostings(part.postings[1], ranks[p]!, start));
  for (let i = 0; i < dict.length; i++) start[i + 1]! += start[i]!;
  yield;
  const fill = start.slice(0, dict.length);
  const data = new Int32Array(start[dict.length]!);
  let entryBase = 0;
  for (let p = 0; p < parts.length; p++) {
    const [, partStart, partData] = parts[p]!.postings;
    const tokens = partStart.length - 1;
    for (let from = 0; from < tokens; ) {
      from = fillPartPostings(partStart, partData, ranks[p]!, fill, data, entryBase * 4, from, tokens);
      yield;
    }
    entryBase += parts[p]!.entryCount;
  }
  return [dict, start, data];
}

/** Adds a part's list lengths one place after each joined token's own, so a running sum gives where lists start. */
function countPartPostings(partStart: Uint32Array, rank: Int32Array, start: Uint32Array): void {
  for (let t = 0; t < rank.length; t++) start[rank[t]! + 1]! += partStart[t + 1]! - partStart[t]!;
}

/** Copies the lists of a part's tokens from `from` on, about a step's worth of postings; gives the next token. */
function fillPartPostings(
  partStart: Uint32Array,
  partData: Int32Array,
  rank: Int32Array,
  fill: Uint32Array,
  data: Int32Array,
  shift: number,
  from: number,
  tokens: number,
): number {
  const stepEnd = partStart[from]! + POSTINGS_PER_STEP;
  let t = from;
  for (; t < tokens && partStart[t]! < stepEnd; t++) {
    let at = fill[rank[t]!]!;
    for (let p = partStart[t]!; p < partStart[t + 1]!; p++) data[at++] = partData[p]! + shift;
    fill[rank[t]!] = at;
  }
  return t;
}
