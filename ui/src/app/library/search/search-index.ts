import { trimText } from '../../catalog/text';
import { allSteps } from '../../catalog/turns';
import { compactText, normalizeText, tokenize } from '../text';
import { CharacterClasses, editsAllowed, withinEditDistance } from './edit-distance';
import { EntryBuilder, Field, FIELD_WEIGHTS, type SearchDocument } from './entries';
import { IndexParts } from './index-parts';
import { upperBound } from './int-lists';
import type { PackedTexts } from './packed-texts';
import { TopHits, type SearchHit } from './top-hits';

export { editsAllowed, withinEditDistance } from './edit-distance';
export { FIELD_WEIGHTS, type SearchDocument } from './entries';
export type { SearchHit } from './top-hits';

export interface SearchEntry {
  key: string;
  label: string;
  labelCompact: string;
  keywords: string[];
  recordCompact: string[];
  depth: number;
}

export interface TokenMatch {
  token: string;
  quality: number;
}

export interface SearchOptions {
  limit?: number;
  boost?: (key: string) => number;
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
  /** Entries hit so far, each once, so scoring skips the untouched ones; ALL_MATCHED once known. */
  candidate: Uint8Array;
  candidates: Int32Array;
  candidateCount: number;
  /** Per entry, the tier that the identifier scan cannot change, or 0. */
  highTier: Uint16Array;
}

/** What one candidate's token hits add up to; one per search, filled again for each candidate. */
class TokenTally {
  allMatched = false;
  allStrong = false;
  strongCount = 0;
  sum = 0;
}

// The mark of a candidate that every query token matched.
const ALL_MATCHED = 2;

// One search's hit value per field, for the token match at hand.
const fieldValues = new Float32Array(4);

/** An inverted index over normalised tokens, with prefix and typo-tolerant matching. */
export class SearchIndex {
  readonly dict: string[];
  private readonly keys: string[];
  private readonly labels: PackedTexts;
  private readonly depths: Int32Array;
  private readonly keywords: PackedTexts;
  /** Per entry, the index of its first keyword; one more entry closes the last range. */
  private readonly keywordStarts: Int32Array;
  /** Every entry's compact label, then its non-empty compact record texts, empty where one repeats the label's. */
  private readonly compacts: PackedTexts;
  /** Per entry, the index of its first compact text, which is its label's; one more closes the last range. */
  private readonly compactStarts: Int32Array;
  private readonly postingStart: Uint32Array;
  private readonly postingData: Int32Array;
  private readonly tokenMasks: Int32Array;
  private readonly tokenLengths: Int32Array;
  private builtEntries: SearchEntry[] | undefined;

  /** Indexes the documents, or takes the parts that a build in steps made of them. */
  constructor(documents: Iterable<SearchDocument> | IndexParts) {
    const parts = documents instanceof IndexParts ? documents : allSteps(IndexParts.packedSteps(gathered(documents)));
    const { entries: packed, postings, shapes } = parts;
    this.keys = packed.keys;
    this.labels = packed.labels;
    this.depths = packed.depths;
    this.keywords = packed.keywords;
    this.keywordStarts = packed.keywordStarts;
    this.compacts = packed.compacts;
    this.compactStarts = packed.compactStarts;
    [this.dict, this.postingStart, this.postingData] = postings;
    this.tokenMasks = shapes.masks;
    this.tokenLengths = shapes.lengths;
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
    const tokenCandidates = state.candidateCount;
    const tally = new TokenTally();
    const scanCannotMatter = this.rankHighTiers(q, state, tally) >= top.needed;
    if (identifierScanned && !scanCannotMatter) this.markIdentifierHits(compact, state);
    for (let c = 0; c < state.candidateCount; c++) {
      const entry = state.candidates[c]!;
      if (c >= tokenCandidates) this.rankCandidate(entry, q, state, tally);
      if (scanCannotMatter && state.highTier[entry] === 0) continue;
      this.offerCandidate(entry, q, state, identifierScanned, options.boost, top, tally);
    }
    return top.best();
  }

  private entryAt(key: string, entry: number): SearchEntry {
    const keywords = [];
    for (let k = this.keywordStarts[entry]!; k < this.keywordStarts[entry + 1]!; k++) keywords.push(this.keywords.at(k));
    const compacts = [];
    for (let c = this.compactStarts[entry]!; c < this.compactStarts[entry + 1]!; c++) compacts.push(this.compacts.at(c));
    const [labelCompact, ...recordCompact] = compacts as [string, ...string[]];
    // An empty record compact text is one that repeats the label's.
    for (let r = 0; r < recordCompact.length; r++) if (recordCompact[r] === '') recordCompact[r] = labelCompact;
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
    const classes = new CharacterClasses(token);
    const { dict, tokenLengths, tokenMasks } = this;
    for (let index = 0; index < dict.length; index++) {
      if (index === first) index = end;
      if (index >= dict.length) break;
      if (tokenLengths[index]! < shortest || classes.missMoreThan(tokenMasks[index]!, edits)) continue;
      const candidate = dict[index]!;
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
      candidates: new Int32Array(count),
      candidateCount: 0,
      highTier: new Uint16Array(count),
    };
  }

  private collectTokenHits(token: string, t: number, state: QueryState): void {
    const { tokenCount: n, best, strong: strongMarks, fuzzyTouched } = state;
    const { postingStart, postingData } = this;
    for (const { index, quality } of this.matchIndices(token)) {
      // The hit value of each field, rounded to 32 bits as the matrix stores it.
      for (let field = 0; field < 4; field++) fieldValues[field] = quality * FIELD_WEIGHTS[field as Field];
      const strong = quality >= MATCH_PREFIX ? 1 : 0;
      const fuzzy = quality === MATCH_FUZZY ? 1 : 0;
      const end = postingStart[index + 1]!;
      for (let p = postingStart[index]!; p < end; p++) {
        const posting = postingData[p]!;
        const entry = posting >>> 2;
        const field = posting & 3;
        const cell = entry * n + t;
        const value = fieldValues[field]!;
        if (value > best[cell]!) best[cell] = value;
        if (field === Field.Label) strongMarks[cell]! |= strong;
        fuzzyTouched[entry]! |= fuzzy;
        markCandidate(state, entry);
      }
    }
  }

  /**
   * Notes each token candidate's tier when the identifier scan cannot change it, and counts the
   * candidates that surely rank above every tier the scan can give; a count short of the limit
   * keeps the scan.
   */
  private rankHighTiers(q: string, state: QueryState, tally: TokenTally): number {
    let sure = 0;
    for (let c = 0; c < state.candidateCount; c++) if (this.rankCandidate(state.candidates[c]!, q, state, tally) > 0) sure++;
    return sure;
  }

  /** Notes whether every token matched the candidate and its high tier; gives the tier. */
  private rankCandidate(entry: number, q: string, state: QueryState, tally: TokenTally): number {
    this.tally(entry, state, tally);
    if (tally.allMatched) state.candidate[entry] = ALL_MATCHED;
    return (state.highTier[entry] = this.highTierOf(entry, q, tally));
  }

  private markIdentifierHits(compact: string, state: QueryState): void {
    this.compacts.forEachHolding(compact, (text) => {
      const entry = upperBound(this.compactStarts, text) - 1;
      state.identifierHit[entry] = 1;
      markCandidate(state, entry);
    });
  }

  private tally(entry: number, state: QueryState, tally: TokenTally): void {
    const { tokenCount: n, best, strong } = state;
    let matched = 0;
    let strongCount = 0;
    let sum = 0;
    for (let cell = entry * n; cell < entry * n + n; cell++) {
      const value = best[cell]!;
      if (value > 0) matched++;
      strongCount += strong[cell]!;
      sum += value;
    }
    tally.allMatched = matched === n;
    tally.allStrong = strongCount === n;
    tally.strongCount = strongCount;
    tally.sum = sum;
  }

  private offerCandidate(
    entry: number,
    q: string,
    state: QueryState,
    identifierScanned: boolean,
    boost: SearchOptions['boost'],
    top: TopHits,
    tally: TokenTally,
  ): void {
    // The label and keyword tiers imply every token matched, and a label containing q an
    // identifier hit; so with neither, no tier applies.
    if (state.candidate[entry] !== ALL_MATCHED && !state.identifierHit[entry] && identifierScanned) return;
    this.tally(entry, state, tally);
    const tier = state.highTier[entry] || this.lowTierOf(entry, q, state, identifierScanned, tally.allMatched);
    if (tier === undefined) return;
    const key = this.keys[entry]!;
    const bonus = this.bonus(entry, state.tokenCount, tally, boost ? clampBoost(boost(key)) : 0);
    top.offer(key, tier + Math.min(Math.max(bonus + 15, 0), 99));
  }

  /**
   * The tiers from keywordPrefix up, or 0: they never depend on the identifier scan, and each lies
   * above any score (at most labelContains + 99) that the scan can give. A label or keyword that
   * begins with q holds every token of q, so each of these tiers implies that all tokens matched.
   */
  private highTierOf(entry: number, q: string, { allMatched, allStrong }: TokenTally): number {
    if (!allMatched) return 0;
    const { labels, keywords } = this;
    if (labels.startsWithAt(entry, q)) return labels.lengthAt(entry) === q.length ? TIERS.exactLabel : TIERS.labelPrefix;
    let keywordPrefix = false;
    for (let k = this.keywordStarts[entry]!; k < this.keywordStarts[entry + 1]!; k++) {
      if (!keywords.startsWithAt(k, q)) continue;
      if (keywords.lengthAt(k) === q.length) return TIERS.exactKeyword;
      keywordPrefix = true;
    }
    if (allStrong) return TIERS.labelWords;
    return keywordPrefix ? TIERS.keywordPrefix : 0;
  }

  private lowTierOf(entry: number, q: string, state: QueryState, identifierScanned: boolean, allMatched: boolean): number | undefined {
    // A label containing q has a compact form containing q's, which the identifier scan finds.
    const mayContain = !identifierScanned || state.identifierHit[entry] === 1;
    if (mayContain && this.labels.lengthAt(entry) >= q.length && this.labels.at(entry).includes(q)) return TIERS.labelContains;
    if (state.identifierHit[entry]) return TIERS.identifier;
    if (allMatched && !state.fuzzyTouched[entry]) return TIERS.allWords;
    if (allMatched) return TIERS.fuzzy;
    return undefined;
  }

  private bonus(entry: number, n: number, { strongCount, sum }: TokenTally, boost: number): number {
    const strongShare = n === 0 ? 0 : strongCount / n;
    const meanValue = n === 0 ? 0 : sum / n;
    const depth = this.depths[entry]!;
    return 30 * strongShare + 20 * meanValue + boost - Math.min(depth, 10) - Math.min(this.labels.lengthAt(entry) / 20, 5);
  }
}

function gathered(documents: Iterable<SearchDocument>): EntryBuilder {
  const builder = new EntryBuilder();
  for (const document of documents) builder.add(document);
  return builder;
}

function markCandidate(state: QueryState, entry: number): void {
  if (state.candidate[entry]) return;
  state.candidate[entry] = 1;
  state.candidates[state.candidateCount++] = entry;
}

function clampBoost(boost: number): number {
  return Number.isNaN(boost) ? 0 : Math.min(Math.max(boost, 0), 30);
}
