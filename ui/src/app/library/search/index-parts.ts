import type { Steps } from '../../catalog/turns';
import { characterMask } from './edit-distance';
import { EntryBuilder, type PackedEntries } from './entries';
import { PackedTexts, type PackedTextsMessage } from './packed-texts';
import type { Postings } from './postings';

/** Per dictionary token, its character classes and its length, which the typo scan filters by. */
export interface TokenShapes {
  masks: Int32Array;
  lengths: Int32Array;
}

const SHAPES_PER_STEP = 1 << 13;

function* tokenShapeSteps(dict: readonly string[]): Steps<TokenShapes> {
  const masks = new Int32Array(dict.length);
  const lengths = new Int32Array(dict.length);
  for (let from = 0; from < dict.length; from += SHAPES_PER_STEP) {
    shapeTokens(dict, masks, lengths, from, Math.min(dict.length, from + SHAPES_PER_STEP));
    yield;
  }
  return { masks, lengths };
}

function shapeTokens(dict: readonly string[], masks: Int32Array, lengths: Int32Array, from: number, to: number): void {
  for (let index = from; index < to; index++) {
    masks[index] = characterMask(dict[index]!);
    lengths[index] = dict[index]!.length;
  }
}

type TextTables = 'labels' | 'keywords' | 'compacts';

/** Index parts as they cross to another thread. */
export interface IndexPartsMessage {
  entries: Omit<PackedEntries, TextTables> & Record<TextTables, PackedTextsMessage>;
  postings: Postings;
  shapes: TokenShapes;
}

/**
 * What an index is made of, packed: its entries' tables, the dictionary and its postings, the tokens'
 * shapes. Each catalog's parts are made on their own, and the library's index joins them
 * (joined-parts.ts).
 */
export class IndexParts {
  constructor(
    readonly entries: PackedEntries,
    readonly postings: Postings,
    readonly shapes: TokenShapes,
  ) {}

  get entryCount(): number {
    return this.entries.keys.length;
  }

  static fromMessage({ entries, postings, shapes }: IndexPartsMessage): IndexParts {
    const { labels, keywords, compacts } = entries;
    const texts = { labels: PackedTexts.fromMessage(labels), keywords: PackedTexts.fromMessage(keywords), compacts: PackedTexts.fromMessage(compacts) };
    return new IndexParts({ ...entries, ...texts }, postings, shapes);
  }

  /** The parts as a message to another thread, with the memory to hand over: they are not to be used here after. */
  toMessage(): [IndexPartsMessage, ArrayBuffer[]] {
    const { entries, postings, shapes } = this;
    const texts = { labels: entries.labels.toMessage(), keywords: entries.keywords.toMessage(), compacts: entries.compacts.toMessage() };
    const arrays = [entries.depths, entries.keywordStarts, entries.compactStarts, postings[1], postings[2], shapes.masks, shapes.lengths];
    for (const table of Object.values(texts)) arrays.push(table.pieceFirsts, table.pieceStarts, table.starts);
    const buffers = new Set(arrays.map((array) => array.buffer as ArrayBuffer));
    return [{ entries: { ...entries, ...texts }, postings, shapes }, [...buffers]];
  }

  static *packedSteps(builder: EntryBuilder): Steps<IndexParts> {
    const entries = yield* builder.finishSteps();
    const postings = yield* builder.postings.buildSteps();
    return new IndexParts(entries, postings, yield* tokenShapeSteps(postings[0]));
  }

}
