import { compareCodeUnits, trimText } from '../catalog/text';
import { compactText, normalizeText, tokenize } from './text';

export interface SearchDocument {
  key: string;
  label: string;
  keywords?: readonly string[];
  recordText?: readonly string[];
  breadcrumb: readonly string[];
}

export interface SearchEntry {
  key: string;
  label: string;
  labelCompact: string;
  keywords: string[];
  recordCompact: string[];
  depth: number;
}

export interface SearchHit {
  key: string;
  score: number;
}

export interface TokenMatch {
  token: string;
  quality: number;
}

export interface SearchOptions {
  limit?: number;
  boost?: (key: string) => number;
}

export const FIELD_WEIGHTS = [1, 0.9, 0.8, 0.5] as const;
const enum Field {
  Label = 0,
  Keyword = 1,
  RecordText = 2,
  Breadcrumb = 3,
}

export const MATCH_EXACT = 1;
export const MATCH_PREFIX = 0.8;
export const MATCH_FUZZY = 0.45;
const IDENTIFIER_MINIMUM = 3;
const DEFAULT_LIMIT = 50;

export const TIERS = {
  exactLabel: 1000,
  labelPrefix: 900,
  exactKeyword: 800,
  labelWords: 700,
  keywordPrefix: 600,
  labelContains: 500,
  identifier: 450,
  allWords: 400,
  fuzzy: 200,
} as const;

// A separator that no compact text holds, so a search in the joined text never spans two entries.
const COMPACT_SEPARATOR = '\u0000';

export function editsAllowed(tokenLength: number): number {
  return tokenLength >= 7 ? 2 : tokenLength >= 4 ? 1 : 0;
}

// Module-wide rows for the distance computation, grown only for long tokens.
let rows = [new Int32Array(64), new Int32Array(64), new Int32Array(64)];

function ensureRows(columns: number): void {
  if (rows[0]!.length < columns) rows = [new Int32Array(columns), new Int32Array(columns), new Int32Array(columns)];
}

/**
 * Whether the optimal-string-alignment distance between a and the first prefixLength
 * characters of b is at most limit; stops as soon as a finished row exceeds the limit.
 */
export function withinEditDistance(a: string, b: string, limit: number, prefixLength = b.length): boolean {
  const m = Math.min(prefixLength, b.length);
  if (Math.abs(a.length - m) > limit) return false;
  ensureRows(m + 1);
  let [older, previous, current] = rows as [Int32Array, Int32Array, Int32Array];
  for (let j = 0; j <= m; j++) previous[j] = j;
  for (let i = 1; i <= a.length; i++) {
    current[0] = i;
    let rowMin = i;
    const ai = a.charCodeAt(i - 1);
    for (let j = 1; j <= m; j++) {
      const bj = b.charCodeAt(j - 1);
      let value = Math.min(previous[j]! + 1, current[j - 1]! + 1, previous[j - 1]! + (ai === bj ? 0 : 1));
      if (i > 1 && j > 1 && ai === b.charCodeAt(j - 2) && a.charCodeAt(i - 2) === bj) {
        value = Math.min(value, older[j - 2]! + 1);
      }
      current[j] = value;
      if (value < rowMin) rowMin = value;
    }
    if (rowMin > limit) return false;
    [older, previous, current] = [previous, current, older];
  }
  return previous[m]! <= limit;
}

function distinct(tokens: readonly string[]): string[] {
  return [...new Set(tokens)];
}

interface IndexedMatch {
  index: number;
  quality: number;
}

interface QueryState {
  tokenCount: number;
  best: Float32Array;
  strong: Uint8Array;
  fuzzyTouched: Uint8Array;
  identifierHit: Uint8Array;
  /** Entries hit so far, each once, so scoring skips the untouched ones. */
  candidate: Uint8Array;
  candidates: number[];
}

/** An inverted index over normalised tokens, with prefix and typo-tolerant matching. */
export class SearchIndex {
  readonly entries: SearchEntry[] = [];
  readonly dict: string[];
  private readonly postingStart: Uint32Array;
  private readonly postingData: Int32Array;
  private readonly compactJoined: string;
  private readonly compactOffsets: Int32Array;
  private readonly compactOwners: Int32Array;
  private readonly tokenMasks: Int32Array;
  private readonly tokenLengths: Int32Array;

  constructor(documents: Iterable<SearchDocument>) {
    const postings = new PostingBuilder();
    const crumbTokens = new Map<string, string[]>();
    // Breadcrumb labels repeat across many entries: normalise and split each once.
    const tokensOfCrumb = (text: string) => {
      let tokens = crumbTokens.get(text);
      if (tokens === undefined) crumbTokens.set(text, (tokens = tokenize(normalizeText(text))));
      return tokens;
    };
    let entry = 0;
    for (const document of documents) {
      const label = normalizeText(document.label);
      const keywords = (document.keywords ?? []).map(normalizeText);
      const recordTexts = (document.recordText ?? []).map(normalizeText);
      this.entries.push({
        key: document.key,
        label,
        labelCompact: compactText(label),
        keywords,
        recordCompact: recordTexts.map(compactText).filter((text) => text !== ''),
        depth: document.breadcrumb.length,
      });
      postings.addText(label, entry * 4 + Field.Label);
      for (const keyword of keywords) postings.addText(keyword, entry * 4 + Field.Keyword);
      for (const text of recordTexts) postings.addText(text, entry * 4 + Field.RecordText);
      for (const crumb of document.breadcrumb) postings.addTokens(tokensOfCrumb(crumb), entry * 4 + Field.Breadcrumb);
      entry++;
    }
    [this.dict, this.postingStart, this.postingData] = postings.build();
    this.tokenMasks = Int32Array.from(this.dict, characterMask);
    this.tokenLengths = Int32Array.from(this.dict, (token) => token.length);
    [this.compactJoined, this.compactOffsets, this.compactOwners] = joinCompacts(this.entries);
  }

  /** The postings of a dictionary token: entry × 4 + field, ascending. */
  postings(index: number): Int32Array {
    return this.postingData.subarray(this.postingStart[index]!, this.postingStart[index + 1]!);
  }

  matchToken(token: string): TokenMatch[] {
    return this.matchIndices(token).map(({ index, quality }) => ({ token: this.dict[index]!, quality }));
  }

  search(query: string, options: SearchOptions = {}): SearchHit[] {
    const q = trimText(normalizeText(query));
    if (q === '') return [];
    const tokens = distinct(tokenize(q));
    const state = this.newQueryState(tokens.length);
    tokens.forEach((token, t) => this.collectTokenHits(token, t, state));
    const compact = compactText(q);
    if (compact.length >= IDENTIFIER_MINIMUM) this.markIdentifierHits(compact, state);
    const hits = this.scoreCandidates(q, state, options.boost, compact.length >= IDENTIFIER_MINIMUM);
    hits.sort((a, b) => b.score - a.score || compareCodeUnits(a.key, b.key));
    return hits.slice(0, options.limit ?? DEFAULT_LIMIT);
  }

  private matchIndices(token: string): IndexedMatch[] {
    const matches: IndexedMatch[] = [];
    const first = this.lowerBound(token);
    let end = first;
    while (end < this.dict.length && this.dict[end]!.startsWith(token)) {
      matches.push({ index: end, quality: this.dict[end]!.length === token.length ? MATCH_EXACT : MATCH_PREFIX });
      end++;
    }
    const edits = editsAllowed(token.length);
    if (edits === 0) return matches;
    const shortest = token.length - edits;
    for (let index = 0; index < this.dict.length; index++) {
      if (index === first) index = end;
      if (index >= this.dict.length) break;
      if (this.tokenLengths[index]! < shortest || missingCharacters(token, this.tokenMasks[index]!) > edits) continue;
      const candidate = this.dict[index]!;
      if (
        withinEditDistance(token, candidate, edits) ||
        (candidate.length > token.length && withinEditDistance(token, candidate, edits, token.length))
      ) {
        matches.push({ index, quality: MATCH_FUZZY });
      }
    }
    return matches;
  }

  private lowerBound(token: string): number {
    let low = 0;
    let high = this.dict.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.dict[middle]! < token) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  private newQueryState(tokenCount: number): QueryState {
    const cells = this.entries.length * Math.max(tokenCount, 1);
    return {
      tokenCount,
      best: new Float32Array(cells),
      strong: new Uint8Array(cells),
      fuzzyTouched: new Uint8Array(this.entries.length),
      identifierHit: new Uint8Array(this.entries.length),
      candidate: new Uint8Array(this.entries.length),
      candidates: [],
    };
  }

  private collectTokenHits(token: string, t: number, state: QueryState): void {
    const n = state.tokenCount;
    for (const { index, quality } of this.matchIndices(token)) {
      const postings = this.postings(index);
      const strong = quality >= MATCH_PREFIX;
      const fuzzy = quality === MATCH_FUZZY;
      for (let p = 0; p < postings.length; p++) {
        const posting = postings[p]!;
        const entry = posting >>> 2;
        const field = posting & 3;
        const cell = entry * n + t;
        const value = Math.fround(quality * FIELD_WEIGHTS[field as Field]);
        if (value > state.best[cell]!) state.best[cell] = value;
        if (field === Field.Label && strong) state.strong[cell] = 1;
        if (fuzzy) state.fuzzyTouched[entry] = 1;
        markCandidate(state, entry);
      }
    }
  }

  private markIdentifierHits(compact: string, state: QueryState): void {
    for (let at = this.compactJoined.indexOf(compact); at >= 0; at = this.compactJoined.indexOf(compact, at + 1)) {
      const entry = this.compactOwners[upperBound(this.compactOffsets, at) - 1]!;
      state.identifierHit[entry] = 1;
      markCandidate(state, entry);
    }
  }

  private scoreCandidates(q: string, state: QueryState, boost: SearchOptions['boost'], identifierScanned: boolean): SearchHit[] {
    const hits: SearchHit[] = [];
    const n = state.tokenCount;
    for (const entry of state.candidates) {
      let matched = 0;
      let strongCount = 0;
      let sum = 0;
      for (let t = 0; t < n; t++) {
        const value = state.best[entry * n + t]!;
        if (value > 0) matched++;
        strongCount += state.strong[entry * n + t]!;
        sum += value;
      }
      // The label and keyword tiers imply every token matched, and a label containing q an
      // identifier hit; so with neither, no tier applies.
      if (matched < n && !state.identifierHit[entry] && identifierScanned) continue;
      const tier = this.tierOf(entry, q, state, matched === n, strongCount === n);
      if (tier === undefined) continue;
      const key = this.entries[entry]!.key;
      const bonus = this.bonus(entry, n, strongCount, sum, boost ? clampBoost(boost(key)) : 0);
      hits.push({ key, score: tier + Math.min(Math.max(bonus + 15, 0), 99) });
    }
    return hits;
  }

  private tierOf(entry: number, q: string, state: QueryState, allMatched: boolean, allStrong: boolean): number | undefined {
    const { label, keywords } = this.entries[entry]!;
    if (label === q) return TIERS.exactLabel;
    if (label.startsWith(q)) return TIERS.labelPrefix;
    if (keywords.includes(q)) return TIERS.exactKeyword;
    if (allMatched && allStrong) return TIERS.labelWords;
    if (keywords.some((keyword) => keyword.startsWith(q))) return TIERS.keywordPrefix;
    if (label.includes(q)) return TIERS.labelContains;
    if (state.identifierHit[entry]) return TIERS.identifier;
    if (allMatched && !state.fuzzyTouched[entry]) return TIERS.allWords;
    if (allMatched) return TIERS.fuzzy;
    return undefined;
  }

  private bonus(entry: number, n: number, strongCount: number, sum: number, boost: number): number {
    const { depth, label } = this.entries[entry]!;
    const strongShare = n === 0 ? 0 : strongCount / n;
    const meanValue = n === 0 ? 0 : sum / n;
    return 30 * strongShare + 20 * meanValue + boost - Math.min(depth, 10) - Math.min(label.length / 20, 5);
  }
}

function markCandidate(state: QueryState, entry: number): void {
  if (state.candidate[entry]) return;
  state.candidate[entry] = 1;
  state.candidates.push(entry);
}

function clampBoost(boost: number): number {
  return Number.isNaN(boost) ? 0 : Math.min(Math.max(boost, 0), 30);
}

function grown(array: Int32Array<ArrayBuffer>, needed: number): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(Math.max(needed, array.length * 2));
  larger.set(array);
  return larger;
}

/**
 * Collects (token, posting) pairs in flat typed arrays rather than one list per token, which
 * keeps the garbage collector out of large builds.
 */
class PostingBuilder {
  private readonly ids = new Map<string, number>();
  private readonly tokens: string[] = [];
  private lastPosting = new Int32Array(1024);
  private pairs = new Int32Array(4096);
  private pairCount = 0;

  addTokens(tokens: readonly string[], posting: number): void {
    for (const token of tokens) this.add(token, posting);
  }

  /** Adds the tokens of a text; ASCII texts are scanned in place, without building a token list. */
  addText(text: string, posting: number): void {
    let start = -1;
    for (let i = 0; i <= text.length; i++) {
      const code = i < text.length ? text.charCodeAt(i) : 0;
      if (code >= 0x80) return this.addTokens(tokenize(text.slice(start < 0 ? i : start)), posting);
      const isWordCharacter = (code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a);
      if (isWordCharacter && start < 0) start = i;
      else if (!isWordCharacter && start >= 0) {
        this.add(text.slice(start, i), posting);
        start = -1;
      }
    }
  }

  private add(token: string, posting: number): void {
    let id = this.ids.get(token);
    if (id === undefined) {
      id = this.tokens.length;
      this.ids.set(token, id);
      this.tokens.push(token);
      if (id >= this.lastPosting.length) this.lastPosting = grown(this.lastPosting, id + 1);
      this.lastPosting[id] = -1;
    }
    if (this.lastPosting[id] === posting) return;
    this.lastPosting[id] = posting;
    if (this.pairCount * 2 + 2 > this.pairs.length) this.pairs = grown(this.pairs, this.pairCount * 2 + 2);
    this.pairs[this.pairCount * 2] = id;
    this.pairs[this.pairCount * 2 + 1] = posting;
    this.pairCount++;
  }

  /** The sorted dictionary and its posting lists, packed; pairs arrive in ascending posting order. */
  build(): [string[], Uint32Array, Int32Array] {
    const order = Array.from(this.tokens.keys()).sort((a, b) => compareCodeUnits(this.tokens[a]!, this.tokens[b]!));
    const rank = new Int32Array(order.length);
    order.forEach((id, position) => (rank[id] = position));
    const start = new Uint32Array(order.length + 1);
    for (let p = 0; p < this.pairCount; p++) start[rank[this.pairs[p * 2]!]! + 1]!++;
    for (let i = 0; i < order.length; i++) start[i + 1]! += start[i]!;
    const fill = start.slice(0, order.length);
    const data = new Int32Array(this.pairCount);
    for (let p = 0; p < this.pairCount; p++) data[fill[rank[this.pairs[p * 2]!]!]!++] = this.pairs[p * 2 + 1]!;
    return [order.map((id) => this.tokens[id]!), start, data];
  }
}

/** One bit per character class (code unit mod 32): a cheap lower bound for the edit distance. */
function characterMask(token: string): number {
  let mask = 0;
  for (let i = 0; i < token.length; i++) mask |= 1 << (token.charCodeAt(i) & 31);
  return mask;
}

/** How many characters of the token fall in no class of the mask; each needs an edit of its own. */
function missingCharacters(token: string, mask: number): number {
  let missing = 0;
  for (let i = 0; i < token.length; i++) if (!(mask & (1 << (token.charCodeAt(i) & 31)))) missing++;
  return missing;
}

function joinCompacts(entries: readonly SearchEntry[]): [string, Int32Array, Int32Array] {
  const parts: string[] = [];
  const offsets: number[] = [];
  const owners: number[] = [];
  let length = 0;
  entries.forEach((entry, index) => {
    const add = (compact: string) => {
      offsets.push(length);
      owners.push(index);
      parts.push(compact);
      length += compact.length + 1;
    };
    add(entry.labelCompact);
    entry.recordCompact.forEach(add);
  });
  return [parts.join(COMPACT_SEPARATOR), Int32Array.from(offsets), Int32Array.from(owners)];
}

/** The first position whose value is greater than target. */
function upperBound(values: Int32Array, target: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (values[middle]! <= target) low = middle + 1;
    else high = middle;
  }
  return low;
}
