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
  /** Per entry, the tier that the identifier scan cannot change, or 0. */
  highTier: Uint16Array;
}

/** What one candidate's token hits add up to. */
interface TokenTally {
  allMatched: boolean;
  allStrong: boolean;
  strongCount: number;
  sum: number;
}

/** An inverted index over normalised tokens, with prefix and typo-tolerant matching. */
export class SearchIndex {
  readonly dict: string[];
  private readonly keys: string[];
  private readonly labels: PackedTexts;
  private readonly depths: Int32Array;
  private readonly keywords: PackedTexts;
  /** Per entry, the index of its first keyword; one more entry closes the last range. */
  private readonly keywordStarts: Int32Array;
  /** Every entry's compact label, then its non-empty compact record texts. */
  private readonly compacts: PackedTexts;
  private readonly compactStarts: Int32Array;
  private readonly compactOwners: Int32Array;
  private readonly postingStart: Uint32Array;
  private readonly postingData: Int32Array;
  private readonly tokenMasks: Int32Array;
  private readonly tokenLengths: Int32Array;
  private builtEntries: SearchEntry[] | undefined;

  constructor(documents: Iterable<SearchDocument>) {
    const builder = new EntryBuilder();
    for (const document of documents) builder.add(document);
    const packed = builder.finish();
    this.keys = packed.keys;
    this.labels = packed.labels;
    this.depths = packed.depths;
    this.keywords = packed.keywords;
    this.keywordStarts = packed.keywordStarts;
    this.compacts = packed.compacts;
    this.compactStarts = packed.compactStarts;
    this.compactOwners = packed.compactOwners;
    [this.dict, this.postingStart, this.postingData] = builder.postings.build();
    this.tokenMasks = Int32Array.from(this.dict, characterMask);
    this.tokenLengths = Int32Array.from(this.dict, (token) => token.length);
  }

  /** The entries as objects; the index itself keeps them packed, so they are built on request. */
  get entries(): readonly SearchEntry[] {
    this.builtEntries ??= this.keys.map((key, entry) => this.entryAt(key, entry));
    return this.builtEntries;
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
    const identifierScanned = compact.length >= IDENTIFIER_MINIMUM;
    const top = new TopHits(options.limit ?? DEFAULT_LIMIT);
    const tokenCandidates = state.candidates.length;
    const scanCannotMatter = this.rankHighTiers(q, state) >= top.needed;
    if (identifierScanned && !scanCannotMatter) this.markIdentifierHits(compact, state);
    for (let c = 0; c < state.candidates.length; c++) {
      const entry = state.candidates[c]!;
      if (c >= tokenCandidates) state.highTier[entry] = this.highTierOf(entry, q, this.tally(entry, state)) ?? 0;
      if (scanCannotMatter && state.highTier[entry] === 0) continue;
      this.offerCandidate(entry, q, state, identifierScanned, options.boost, top);
    }
    return top.best();
  }

  private entryAt(key: string, entry: number): SearchEntry {
    const keywords = [];
    for (let k = this.keywordStarts[entry]!; k < this.keywordStarts[entry + 1]!; k++) keywords.push(this.keywords.at(k));
    const compacts = [];
    for (let c = this.compactStarts[entry]!; c < this.compactStarts[entry + 1]!; c++) compacts.push(this.compacts.at(c));
    const [labelCompact, ...recordCompact] = compacts as [string, ...string[]];
    return { key, label: this.labels.at(entry), labelCompact, keywords, recordCompact, depth: this.depths[entry]! };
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
    const count = this.keys.length;
    const cells = count * Math.max(tokenCount, 1);
    return {
      tokenCount,
      best: new Float32Array(cells),
      strong: new Uint8Array(cells),
      fuzzyTouched: new Uint8Array(count),
      identifierHit: new Uint8Array(count),
      candidate: new Uint8Array(count),
      candidates: [],
      highTier: new Uint16Array(count),
    };
  }

  private collectTokenHits(token: string, t: number, state: QueryState): void {
    const { tokenCount: n, best, strong: strongMarks, fuzzyTouched } = state;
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
        if (value > best[cell]!) best[cell] = value;
        if (field === Field.Label && strong) strongMarks[cell] = 1;
        if (fuzzy) fuzzyTouched[entry] = 1;
        markCandidate(state, entry);
      }
    }
  }

  /**
   * Notes each token candidate's tier when the identifier scan cannot change it, and counts the
   * candidates that surely rank above every tier the scan can give; a count short of the limit
   * (or a candidate that breaks that rule) keeps the scan.
   */
  private rankHighTiers(q: string, state: QueryState): number {
    let sure = 0;
    let doubtful = false;
    for (const entry of state.candidates) {
      const tally = this.tally(entry, state);
      const tier = this.highTierOf(entry, q, tally) ?? 0;
      state.highTier[entry] = tier;
      if (tier > 0 && tally.allMatched) sure++;
      else if (tier > 0) doubtful = true;
    }
    return doubtful ? 0 : sure;
  }

  private markIdentifierHits(compact: string, state: QueryState): void {
    const text = this.compacts.text;
    for (let at = text.indexOf(compact); at >= 0; at = text.indexOf(compact, at + 1)) {
      const entry = this.compactOwners[upperBound(this.compacts.starts, at) - 1]!;
      state.identifierHit[entry] = 1;
      markCandidate(state, entry);
    }
  }

  private tally(entry: number, state: QueryState): TokenTally {
    const n = state.tokenCount;
    let matched = 0;
    let strongCount = 0;
    let sum = 0;
    for (let t = 0; t < n; t++) {
      const value = state.best[entry * n + t]!;
      if (value > 0) matched++;
      strongCount += state.strong[entry * n + t]!;
      sum += value;
    }
    return { allMatched: matched === n, allStrong: strongCount === n, strongCount, sum };
  }

  private offerCandidate(
    entry: number,
    q: string,
    state: QueryState,
    identifierScanned: boolean,
    boost: SearchOptions['boost'],
    top: TopHits,
  ): void {
    const tally = this.tally(entry, state);
    // The label and keyword tiers imply every token matched, and a label containing q an
    // identifier hit; so with neither, no tier applies.
    if (!tally.allMatched && !state.identifierHit[entry] && identifierScanned) return;
    const tier = state.highTier[entry] || this.lowTierOf(entry, q, state, tally.allMatched);
    if (tier === undefined) return;
    const key = this.keys[entry]!;
    const bonus = this.bonus(entry, state.tokenCount, tally, boost ? clampBoost(boost(key)) : 0);
    top.offer(key, tier + Math.min(Math.max(bonus + 15, 0), 99));
  }

  /**
   * The tiers from keywordPrefix up: they never depend on the identifier scan, and each lies above
   * any score (at most labelContains + 99) that the scan can give.
   */
  private highTierOf(entry: number, q: string, { allMatched, allStrong }: TokenTally): number | undefined {
    const { labels } = this;
    const labelLength = labels.lengthAt(entry);
    if (labelLength === q.length && labels.startsWithAt(entry, q)) return TIERS.exactLabel;
    if (labelLength > q.length && labels.startsWithAt(entry, q)) return TIERS.labelPrefix;
    if (this.someKeyword(entry, (k) => this.keywords.lengthAt(k) === q.length && this.keywords.startsWithAt(k, q))) {
      return TIERS.exactKeyword;
    }
    if (allMatched && allStrong) return TIERS.labelWords;
    if (this.someKeyword(entry, (k) => this.keywords.startsWithAt(k, q))) return TIERS.keywordPrefix;
    return undefined;
  }

  private lowTierOf(entry: number, q: string, state: QueryState, allMatched: boolean): number | undefined {
    if (this.labels.at(entry).includes(q)) return TIERS.labelContains;
    if (state.identifierHit[entry]) return TIERS.identifier;
    if (allMatched && !state.fuzzyTouched[entry]) return TIERS.allWords;
    if (allMatched) return TIERS.fuzzy;
    return undefined;
  }

  private someKeyword(entry: number, test: (keyword: number) => boolean): boolean {
    for (let k = this.keywordStarts[entry]!; k < this.keywordStarts[entry + 1]!; k++) if (test(k)) return true;
    return false;
  }

  private bonus(entry: number, n: number, { strongCount, sum }: TokenTally, boost: number): number {
    const strongShare = n === 0 ? 0 : strongCount / n;
    const meanValue = n === 0 ? 0 : sum / n;
    const depth = this.depths[entry]!;
    return 30 * strongShare + 20 * meanValue + boost - Math.min(depth, 10) - Math.min(this.labels.lengthAt(entry) / 20, 5);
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

function byScoreThenKey(a: SearchHit, b: SearchHit): number {
  return b.score - a.score || compareCodeUnits(a.key, b.key);
}

/**
 * The best hits under the limit without sorting every candidate: hits gather in a buffer that is
 * cut back to the limit whenever it doubles, and a hit below the last kept one is refused at once.
 * A limit that is no count (Infinity, a fraction, a negative number) takes the plain sort and slice.
 */
class TopHits {
  private hits: SearchHit[] = [];
  private worst: SearchHit | undefined;
  readonly needed: number;

  constructor(private readonly limit: number) {
    this.needed = Number.isSafeInteger(limit) && limit >= 0 ? limit : Infinity;
  }

  offer(key: string, score: number): void {
    const worst = this.worst;
    if (worst && (score < worst.score || (score === worst.score && key > worst.key))) return;
    this.hits.push({ key, score });
    if (this.hits.length >= 2 * this.needed + 64) this.cut();
  }

  best(): SearchHit[] {
    return this.hits.sort(byScoreThenKey).slice(0, this.limit);
  }

  private cut(): void {
    this.hits.sort(byScoreThenKey).length = this.needed;
    this.worst = this.hits[this.needed - 1];
  }
}

/** A growable list of 32-bit integers. */
class IntList {
  private values = new Int32Array(1024);
  private count = 0;

  push(value: number): void {
    if (this.count === this.values.length) this.values = grownCopy(this.values);
    this.values[this.count++] = value;
  }

  pack(): Int32Array {
    return this.values.slice(0, this.count);
  }
}

// Even, so a (token, posting) pair never straddles two chunks.
const CHUNK_LENGTH = 1 << 16;

/** A long list of 32-bit integers in fixed chunks, which grows without copying. */
class ChunkedInts {
  private readonly full: Int32Array[] = [];
  private current = new Int32Array(CHUNK_LENGTH);
  private used = 0;

  push(value: number): void {
    if (this.used === CHUNK_LENGTH) {
      this.full.push(this.current);
      this.current = new Int32Array(CHUNK_LENGTH);
      this.used = 0;
    }
    this.current[this.used++] = value;
  }

  /** The values, chunk by chunk, in the order pushed. */
  chunks(): Int32Array[] {
    return [...this.full, this.current.subarray(0, this.used)];
  }
}

interface PackedEntries {
  keys: string[];
  labels: PackedTexts;
  depths: Int32Array;
  keywords: PackedTexts;
  keywordStarts: Int32Array;
  compacts: PackedTexts;
  compactStarts: Int32Array;
  compactOwners: Int32Array;
}

/** Gathers the entries' texts and postings, one document at a time. */
class EntryBuilder {
  readonly keys: string[] = [];
  readonly postings = new PostingBuilder();
  private readonly labelTable = new TextTable('');
  private readonly keywordTable = new TextTable('');
  private readonly compactTable = new TextTable(COMPACT_SEPARATOR);
  private readonly depthList = new IntList();
  private readonly keywordStarts = new IntList();
  private readonly compactStarts = new IntList();
  private readonly compactOwners = new IntList();

  add(document: SearchDocument): void {
    const entry = this.keys.length;
    const label = normalizeText(document.label);
    this.keys.push(document.key);
    this.labelTable.add(label);
    this.depthList.push(document.breadcrumb.length);
    this.compactStarts.push(this.compactTable.count);
    this.addCompact(compactText(label), entry);
    this.postings.addText(label, entry * 4 + Field.Label);
    this.keywordStarts.push(this.keywordTable.count);
    for (const keyword of document.keywords ?? []) {
      const normalized = normalizeText(keyword);
      this.keywordTable.add(normalized);
      this.postings.addText(normalized, entry * 4 + Field.Keyword);
    }
    for (const text of document.recordText ?? []) {
      const normalized = normalizeText(text);
      const compact = compactText(normalized);
      if (compact !== '') this.addCompact(compact, entry);
      this.postings.addText(normalized, entry * 4 + Field.RecordText);
    }
    for (const crumb of document.breadcrumb) this.postings.addCrumb(crumb, entry * 4 + Field.Breadcrumb);
  }

  /** The packed tables; every range list gets its closing offset. */
  finish(): PackedEntries {
    this.keywordStarts.push(this.keywordTable.count);
    this.compactStarts.push(this.compactTable.count);
    return {
      keys: this.keys,
      labels: this.labelTable.pack(),
      depths: this.depthList.pack(),
      keywords: this.keywordTable.pack(),
      keywordStarts: this.keywordStarts.pack(),
      compacts: this.compactTable.pack(),
      compactStarts: this.compactStarts.pack(),
      compactOwners: this.compactOwners.pack(),
    };
  }

  private addCompact(compact: string, entry: number): void {
    this.compactOwners.push(entry);
    this.compactTable.add(compact);
  }
}

/** Many short texts held as one string and their offsets, read back without copying. */
class PackedTexts {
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
    return this.lengthAt(index) >= prefix.length && this.text.startsWith(prefix, this.starts[index]);
  }

  at(index: number): string {
    return this.text.slice(this.starts[index], this.starts[index + 1]! - this.separatorLength);
  }
}

const TEXTS_PER_CHUNK = 4096;

/**
 * Builds packed texts: one long-lived string in place of one per text, which keeps the garbage
 * collector out of large builds. Texts are joined in chunks so each dies young.
 */
class TextTable {
  private pieces: string[] = [];
  private readonly chunks: string[] = [];
  private readonly starts = new IntList();
  private length = 0;
  count = 0;

  constructor(private readonly separator: string) {}

  add(text: string): void {
    this.starts.push(this.length);
    this.length += text.length + this.separator.length;
    this.count++;
    this.pieces.push(text);
    if (this.pieces.length === TEXTS_PER_CHUNK) this.flush();
  }

  pack(): PackedTexts {
    this.flush();
    this.starts.push(this.length);
    return new PackedTexts(this.chunks.join(''), this.starts.pack(), this.separator.length);
  }

  private flush(): void {
    if (this.pieces.length > 0) this.chunks.push(this.pieces.join(this.separator) + this.separator);
    this.pieces = [];
  }
}

const FNV_OFFSET = 0x811c9dc5 | 0;
const FNV_PRIME = 0x01000193;

function hashStep(hash: number, code: number): number {
  return Math.imul(hash ^ code, FNV_PRIME);
}

function hashOf(token: string): number {
  let hash = FNV_OFFSET;
  for (let i = 0; i < token.length; i++) hash = hashStep(hash, token.charCodeAt(i));
  return hash;
}

/**
 * Interns tokens by id. A token is looked up by its place in the text it was found in and a hash
 * taken while scanning, so only a token seen for the first time becomes a string of its own.
 */
class TokenTable {
  readonly tokens: string[] = [];
  private hashes = new Int32Array(1024);
  private slots = new Int32Array(4096).fill(-1);

  idOf(token: string): number {
    return this.idOfRange(token, 0, token.length, hashOf(token));
  }

  idOfRange(text: string, start: number, end: number, hash: number): number {
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const id = this.slots[slot]!;
      if (id < 0) return this.insert(text.slice(start, end), hash, slot);
      if (this.hashes[id] === hash && sameText(this.tokens[id]!, text, start, end)) return id;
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

function sameText(token: string, text: string, start: number, end: number): boolean {
  if (token.length !== end - start) return false;
  for (let i = 0; i < token.length; i++) if (token.charCodeAt(i) !== text.charCodeAt(start + i)) return false;
  return true;
}

function grownCopy(values: Int32Array): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(values.length * 2);
  larger.set(values);
  return larger;
}

/**
 * Collects (token, posting) pairs in flat typed arrays rather than one list per token, which
 * keeps the garbage collector out of large builds.
 */
class PostingBuilder {
  private readonly table = new TokenTable();
  private readonly crumbIds = new Map<string, number[]>();
  /** Per token, the last posting added, so a token repeated within one field is added once. */
  private lastPosting = new Int32Array(1024).fill(-1);
  private readonly pairs = new ChunkedInts();

  /** Breadcrumb labels repeat across many entries: each is normalised and split once. */
  addCrumb(crumb: string, posting: number): void {
    let ids = this.crumbIds.get(crumb);
    if (ids === undefined) this.crumbIds.set(crumb, (ids = tokenize(normalizeText(crumb)).map((token) => this.table.idOf(token))));
    for (const id of ids) this.addId(id, posting);
  }

  /** Adds the tokens of a text; ASCII texts are scanned in place, without building a token list. */
  addText(text: string, posting: number): void {
    let start = -1;
    let hash = FNV_OFFSET;
    for (let i = 0; i <= text.length; i++) {
      const code = i < text.length ? text.charCodeAt(i) : 0;
      if (code >= 0x80) {
        for (const token of tokenize(text.slice(start < 0 ? i : start))) this.addId(this.table.idOf(token), posting);
        return;
      }
      const isWordCharacter = (code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a);
      if (isWordCharacter) {
        if (start < 0) {
          start = i;
          hash = FNV_OFFSET;
        }
        hash = hashStep(hash, code);
      } else if (start >= 0) {
        this.addId(this.table.idOfRange(text, start, i, hash), posting);
        start = -1;
      }
    }
  }

  private addId(id: number, posting: number): void {
    if (id >= this.lastPosting.length) this.lastPosting = grownCopy(this.lastPosting).fill(-1, this.lastPosting.length);
    if (this.lastPosting[id] === posting) return;
    this.lastPosting[id] = posting;
    this.pairs.push(id);
    this.pairs.push(posting);
  }

  /** The sorted dictionary and its posting lists, packed; pairs arrive in ascending posting order. */
  build(): [string[], Uint32Array, Int32Array] {
    // The default sort compares texts by UTF-16 code units, natively.
    const dict = [...this.table.tokens].sort();
    const rank = new Int32Array(dict.length);
    dict.forEach((token, position) => (rank[this.table.idOf(token)] = position));
    const chunks = this.pairs.chunks();
    const start = new Uint32Array(dict.length + 1);
    for (const pairs of chunks) for (let p = 0; p < pairs.length; p += 2) start[rank[pairs[p]!]! + 1]!++;
    for (let i = 0; i < dict.length; i++) start[i + 1]! += start[i]!;
    const fill = start.slice(0, dict.length);
    const data = new Int32Array(start[dict.length]!);
    for (const pairs of chunks) for (let p = 0; p < pairs.length; p += 2) data[fill[rank[pairs[p]!]!]!++] = pairs[p + 1]!;
    return [dict, start, data];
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
