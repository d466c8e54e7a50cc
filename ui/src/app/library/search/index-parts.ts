import type { Steps } from '../../catalog/turns';
import { EntryBuilder, type PackedEntries } from './entries';
import { PackedTexts, type PackedTextsMessage } from './packed-texts';
import type { Postings, TokenShapes } from './postings';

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
    const [postings, shapes] = yield* builder.postings.buildSteps();
    return new IndexParts(entries, postings, shapes);
  }

}
