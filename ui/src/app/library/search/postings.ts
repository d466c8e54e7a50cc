import type { Steps } from '../../catalog/turns';
import { characterMask } from './edit-distance';
import { grownCopy, IntList } from './int-lists';
import { TokenReader } from './token-reader';

const TOKENS_PER_STEP = 1 << 13;
const POSTINGS_PER_STEP = 1 << 16;

/** The sorted dictionary, where each token's postings start (one more closes the last), and the postings. */
export type Postings = [string[], Uint32Array, Int32Array];

/** Per dictionary token, its character classes and its length, which the typo scan filters by. */
export interface TokenShapes {
  masks: Int32Array;
  lengths: Int32Array;
}

/**
 * Collects postings in one flat stream rather than one list per token, which keeps the garbage
 * collector out of large builds: the ids of the tokens found in a field, each run of them led by
 * the complement of the field's posting (a negative number, unlike any id).
 */
export class PostingBuilder {
  readonly reader = new TokenReader();
  private readonly crumbIds = new Map<string, Int32Array>();
  private readonly breadcrumbIds = new Map<readonly string[], Int32Array>();
  /**
   * Per token, side by side, the last posting added, so a token repeated within one field is added
   * once, and how many postings it has: the lists' places follow from these, with no pass over the stream.
   */
  private postingCounts = new Int32Array(2048);
  private readonly stream = new IntList();
  private runPosting = -1;

  /** Adds the tokens of the text the reader read last. */
  addRead(posting: number): void {
    this.addIds(this.reader.ids, this.reader.count, posting);
  }

  /** Adds the first `count` ids to the field's posting; a token repeated within one field is added once. */
  addIds(ids: Int32Array, count: number, posting: number): void {
    // Every id is the reader's, so room for all its tokens is room for these.
    while (this.postingCounts.length < 2 * this.reader.tokens.length) this.postingCounts = grownCopy(this.postingCounts);
    const { postingCounts, stream } = this;
    for (let t = 0; t < count; t++) {
      const id = ids[t]!;
      const at = 2 * id;
      // The posting's complement, so that 0 stands for none.
      if (postingCounts[at] === ~posting) continue;
      postingCounts[at] = ~posting;
      postingCounts[at + 1]!++;
      if (posting !== this.runPosting) {
        stream.push(~posting);
        this.runPosting = posting;
      }
      stream.push(id);
    }
  }

  /**
   * Breadcrumb labels repeat across many entries: each is read once. Siblings share one breadcrumb
   * list, so each list's ids are kept whole.
   */
  addBreadcrumb(breadcrumb: readonly string[], posting: number): void {
    let ids = this.breadcrumbIds.get(breadcrumb);
    if (ids === undefined) this.breadcrumbIds.set(breadcrumb, (ids = Int32Array.from(breadcrumb.flatMap((crumb) => [...this.crumbIdsOf(crumb)]))));
    this.addIds(ids, ids.length, posting);
  }

  private crumbIdsOf(crumb: string): Int32Array {
    let ids = this.crumbIds.get(crumb);
    if (ids === undefined) {
      this.reader.read(crumb);
      ids = this.reader.ids.slice(0, this.reader.count);
      this.crumbIds.set(crumb, ids);
    }
    return ids;
  }

  /**
   * The sorted dictionary and its posting lists, packed, and the tokens' shapes; postings arrive in
   * ascending order. The loops live in plain functions, which engines optimise more readily than
   * generators.
   */
  *buildSteps(): Steps<[Postings, TokenShapes]> {
    const { dict, rank, masks, lengths } = yield* sortedInSteps(this.reader.tokens);
    const chunks = this.stream.chunks();
    const start = listStarts(this.postingCounts, rank);
    // By token id rather than by place, which spares the fill a lookup a posting.
    const fill = new Uint32Array(dict.length);
    const shapes: TokenShapes = { masks: new Int32Array(dict.length), lengths: new Int32Array(dict.length) };
    for (let id = 0; id < dict.length; id++) {
      const place = rank[id]!;
      fill[id] = start[place]!;
      shapes.masks[place] = masks[id]!;
      shapes.lengths[place] = lengths[id]!;
    }
    const data = new Int32Array(start[dict.length]!);
    let posting = 0;
    for (const values of chunks) {
      for (let from = 0; from < values.length; from += POSTINGS_PER_STEP) {
        posting = fillPostings(values, fill, data, posting, from, Math.min(values.length, from + POSTINGS_PER_STEP));
        yield;
      }
    }
    return [[dict, start, data], shapes];
  }
}

/** Where each sorted token's list starts, from the tokens' counts by id; one more offset closes the last. */
function listStarts(postingCounts: Int32Array, rank: Int32Array): Uint32Array {
  const start = new Uint32Array(rank.length + 1);
  for (let id = 0; id < rank.length; id++) start[rank[id]! + 1] = postingCounts[2 * id + 1]!;
  for (let i = 0; i < rank.length; i++) start[i + 1]! += start[i]!;
  return start;
}

/**
 * Writes a stretch of a chunk's postings to their lists, where each token id's next one goes; gives
 * the posting that the stretch's last run is of.
 */
function fillPostings(values: Int32Array, fill: Uint32Array, data: Int32Array, posting: number, from: number, to: number): number {
  for (let v = from; v < to; v++) {
    const value = values[v]!;
    if (value < 0) posting = ~value;
    else data[fill[value]!++] = posting;
  }
  return posting;
}

/**
 * A number that orders tokens as their UTF-16 code units do, so that most comparisons need no
 * string: the first six units a byte each (one more than the unit, 0 past the end), doubled, and
 * one more for a token longer than six. An even number is the whole token, so two tokens of equal
 * odd numbers are left to their strings; so is a token with a unit past a byte in its first six,
 * whose number is NaN.
 */
export function orderKey(token: string): number {
  let key = 0;
  for (let i = 0; i < 6; i++) {
    const code = i < token.length ? token.charCodeAt(i) + 1 : 0;
    if (code > 0xfe) return NaN;
    key = key * 256 + code;
  }
  return 2 * key + (token.length > 6 ? 1 : 0);
}

/**
 * The tokens sorted, and per token id its place among them and its shape: the shape is taken as the
 * token is grouped, since in some engines the first look at each of many strings costs more than
 * the work on it.
 */
interface SortedTokens extends TokenShapes {
  dict: string[];
  rank: Int32Array;
}

/**
 * The tokens sorted by UTF-16 code units, a group at a time: token ids are grouped by their
 * tokens' first two code units, and the groups taken in that order. Sorting ids rather than the
 * tokens gives each token's place as it is written, with no lookup of the token after.
 */
function* sortedInSteps(tokens: readonly string[]): Steps<SortedTokens> {
  const groups = new Map<number, number[]>();
  const keys = new Float64Array(tokens.length);
  const masks = new Int32Array(tokens.length);
  const lengths = new Int32Array(tokens.length);
  for (let t = 0; t < tokens.length; t += TOKENS_PER_STEP) {
    groupTokens(tokens, groups, keys, masks, lengths, t, Math.min(tokens.length, t + TOKENS_PER_STEP));
    yield;
  }
  // Made at its full length, rather than grown a token at a time.
  const dict = new Array<string>(tokens.length);
  const rank = new Int32Array(tokens.length);
  // The tokens are distinct, so no two compare equal: equal keys, or a NaN one, leave them to their strings.
  const byToken = (a: number, b: number) => keys[a]! - keys[b]! || (tokens[a]! < tokens[b]! ? -1 : 1);
  let at = 0;
  for (const key of [...groups.keys()].sort((a, b) => a - b)) {
    at = placeAll(tokens, groups.get(key)!.sort(byToken), dict, rank, at);
    yield;
  }
  return { dict, rank, masks, lengths };
}

/** Writes the tokens of the sorted ids from `at` on, noting their places; gives where the next go. */
function placeAll(tokens: readonly string[], ids: readonly number[], dict: string[], rank: Int32Array, at: number): number {
  for (let i = 0; i < ids.length; i++) {
    dict[at + i] = tokens[ids[i]!]!;
    rank[ids[i]!] = at + i;
  }
  return at + ids.length;
}

function groupTokens(
  tokens: readonly string[],
  groups: Map<number, number[]>,
  keys: Float64Array,
  masks: Int32Array,
  lengths: Int32Array,
  from: number,
  to: number,
): void {
  for (let id = from; id < to; id++) {
    const token = tokens[id]!;
    keys[id] = orderKey(token);
    masks[id] = characterMask(token);
    lengths[id] = token.length;
    // A token of one code unit comes before the longer ones that start with it.
    const key = token.charCodeAt(0) * 0x10001 + (token.length > 1 ? token.charCodeAt(1) + 1 : 0);
    const group = groups.get(key);
    if (group) group.push(id);
    else groups.set(key, [id]);
  }
}
