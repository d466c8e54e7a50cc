import { compareCodeUnits, toWellFormedText, trimText } from '../catalog/text';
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
    this.tokenMasks = new Int32Array(this.dict.length);
    this.tokenLengths = new Int32Array(this.dict.length);
    this.dict.forEach((token, index) => {
      this.tokenMasks[index] = characterMask(token);
      this.tokenLengths[index] = token.length;
    });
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
  private readonly reader = this.postings.reader;
  private readonly labelTable = new TextTable('');
  private readonly keywordTable = new TextTable('');
  private readonly compactTable = new TextTable(COMPACT_SEPARATOR);
  private readonly depthList = new IntList();
  private readonly keywordStarts = new IntList();
  private readonly compactStarts = new IntList();
  private readonly compactOwners = new IntList();

  add(document: SearchDocument): void {
    const entry = this.keys.length;
    const { reader, postings, compactTable } = this;
    this.keys.push(document.key);
    this.depthList.push(document.breadcrumb.length);
    this.compactStarts.push(compactTable.count);
    reader.read(document.label, this.labelTable, compactTable);
    this.labelTable.end();
    this.endCompact(entry);
    postings.addRead(entry * 4 + Field.Label);
    this.keywordStarts.push(this.keywordTable.count);
    for (const keyword of document.keywords ?? []) {
      reader.read(keyword, this.keywordTable);
      this.keywordTable.end();
      postings.addRead(entry * 4 + Field.Keyword);
    }
    for (const text of document.recordText ?? []) {
      reader.read(text, undefined, compactTable);
      // A text without tokens wrote no compact form, so leaving it open adds nothing.
      if (reader.count > 0) this.endCompact(entry);
      postings.addRead(entry * 4 + Field.RecordText);
    }
    for (const crumb of document.breadcrumb) postings.addCrumb(crumb, entry * 4 + Field.Breadcrumb);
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

  private endCompact(entry: number): void {
    this.compactOwners.push(entry);
    this.compactTable.end();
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

const utf8Encoder = new TextEncoder();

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
class TextTable {
  private bytes = new Uint8Array(1 << 16);
  private byteLength = 0;
  /** The length in code units. */
  private length = 0;
  /** Where the open text starts, in bytes and in code units. */
  private textByteStart = 0;
  private textStart = 0;
  private readonly starts = new IntList();
  private readonly spliced: SplicedText[] = [];
  count = 0;

  constructor(private readonly separator: string) {}

  /** Makes room for an ASCII text of the given length, written with putAscii. */
  reserveAscii(length: number): void {
    this.reserve(length + this.separator.length);
  }

  putAscii(code: number): void {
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
    for (let i = 0; i < this.separator.length; i++) this.putAscii(this.separator.charCodeAt(i));
    this.starts.push(this.textStart);
    this.textStart = this.length;
    this.textByteStart = this.byteLength;
    this.count++;
  }

  pack(): PackedTexts {
    this.starts.push(this.length);
    const decoded = new TextDecoder('utf-8', { ignoreBOM: true }).decode(this.bytes.subarray(0, this.byteLength));
    return new PackedTexts(withSplicedTexts(decoded, this.spliced), this.starts.pack(), this.separator.length);
  }

  private reserve(bytes: number): void {
    if (this.byteLength + bytes <= this.bytes.length) return;
    const larger = new Uint8Array(Math.max(2 * this.bytes.length, this.byteLength + bytes));
    larger.set(this.bytes.subarray(0, this.byteLength));
    this.bytes = larger;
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

/** The code unit with ASCII capitals lower-cased, as normalising does for every ASCII text. */
function asciiLower(code: number): number {
  return code >= 0x41 && code <= 0x5a ? code | 0x20 : code;
}

/**
 * Interns tokens by id. A token is looked up by its place in the text it was found in and a hash
 * taken while scanning, so only a token seen for the first time becomes a string of its own.
 */
class TokenTable {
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

function grownCopy(values: Int32Array): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(values.length * 2);
  larger.set(values);
  return larger;
}

/**
 * Reads texts as interned token ids, writing their normal and compact forms to tables on the way.
 * An ASCII text is lower-cased, split and hashed in one pass over its characters, without a
 * string per text; any other text takes the full normalisation.
 */
class TokenReader {
  readonly table = new TokenTable();
  /** The token ids of the last text read, in order, repeats included. */
  private ids = new Int32Array(256);
  count = 0;

  /** Reads a text; its normal form goes to `normal` and its compact form to `compact`, left open. */
  read(text: string, normal?: TextTable, compact?: TextTable): void {
    this.count = 0;
    normal?.reserveAscii(text.length);
    compact?.reserveAscii(text.length);
    let start = -1;
    let hash = FNV_OFFSET;
    for (let i = 0; i < text.length; i++) {
      const code = asciiLower(text.charCodeAt(i));
      if (code >= 0x80) return this.readNormalized(text, normal, compact);
      normal?.putAscii(code);
      if ((code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x7a)) {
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

/**
 * Collects postings in one flat stream rather than one list per token, which keeps the garbage
 * collector out of large builds: the ids of the tokens found in a field, each run of them led by
 * the complement of the field's posting (a negative number, unlike any id).
 */
class PostingBuilder {
  readonly reader = new TokenReader();
  private readonly crumbIds = new Map<string, number[]>();
  /** Per token, the last posting added, so a token repeated within one field is added once. */
  private lastPosting = new Int32Array(1024).fill(-1);
  private readonly stream = new ChunkedInts();
  private runPosting = -1;

  /** Adds the tokens of the text the reader read last. */
  addRead(posting: number): void {
    const { reader } = this;
    for (let t = 0; t < reader.count; t++) this.addId(reader.idAt(t), posting);
  }

  /** Breadcrumb labels repeat across many entries: each is read once. */
  addCrumb(crumb: string, posting: number): void {
    let ids = this.crumbIds.get(crumb);
    if (ids === undefined) {
      this.reader.read(crumb);
      ids = Array.from({ length: this.reader.count }, (_, t) => this.reader.idAt(t));
      this.crumbIds.set(crumb, ids);
    }
    for (const id of ids) this.addId(id, posting);
  }

  private addId(id: number, posting: number): void {
    if (id >= this.lastPosting.length) this.lastPosting = grownCopy(this.lastPosting).fill(-1, this.lastPosting.length);
    if (this.lastPosting[id] === posting) return;
    this.lastPosting[id] = posting;
    if (posting !== this.runPosting) {
      this.stream.push(~posting);
      this.runPosting = posting;
    }
    this.stream.push(id);
  }

  /** The sorted dictionary and its posting lists, packed; postings arrive in ascending order. */
  build(): [string[], Uint32Array, Int32Array] {
    const { table } = this.reader;
    // The default sort compares texts by UTF-16 code units, natively.
    const dict = [...table.tokens].sort();
    const rank = new Int32Array(dict.length);
    dict.forEach((token, position) => (rank[table.idOf(token)] = position));
    const chunks = this.stream.chunks();
    const start = new Uint32Array(dict.length + 1);
    for (const values of chunks) for (let v = 0; v < values.length; v++) if (values[v]! >= 0) start[rank[values[v]!]! + 1]!++;
    for (let i = 0; i < dict.length; i++) start[i + 1]! += start[i]!;
    const fill = start.slice(0, dict.length);
    const data = new Int32Array(start[dict.length]!);
    let posting = 0;
    for (const values of chunks) {
      for (let v = 0; v < values.length; v++) {
        const value = values[v]!;
        if (value < 0) posting = ~value;
        else data[fill[rank[value]!]!++] = posting;
      }
    }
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
