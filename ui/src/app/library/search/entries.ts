import type { Steps } from '../../catalog/turns';
import { IntList } from './int-lists';
import { PackedTexts, TextTable } from './packed-texts';
import { PostingBuilder } from './postings';

export interface SearchDocument {
  key: string;
  label: string;
  keywords?: readonly string[];
  recordText?: readonly string[];
  breadcrumb: readonly string[];
}

export const FIELD_WEIGHTS = [1, 0.9, 0.8, 0.5] as const;
export const enum Field {
  Label = 0,
  Keyword = 1,
  RecordText = 2,
  Breadcrumb = 3,
}

// A separator that no compact text holds, so a search in the joined text never spans two entries.
const COMPACT_SEPARATOR = '\u0000';

export interface PackedEntries {
  keys: string[];
  labels: PackedTexts;
  depths: Int32Array;
  keywords: PackedTexts;
  keywordStarts: Int32Array;
  compacts: PackedTexts;
  compactStarts: Int32Array;
}

/** Takes search documents piece by piece, in the order of their fields, so none need be made whole. */
export interface DocumentSink {
  begin(key: string, label: string, keywords: readonly string[] | undefined): void;
  recordText(text: string): void;
  end(breadcrumb: readonly string[]): void;
}

/** Gathers the entries' texts and postings, one document at a time. */
export class EntryBuilder implements DocumentSink {
  readonly keys: string[] = [];
  readonly postings = new PostingBuilder();
  private readonly reader = this.postings.reader;
  private readonly labelTable = new TextTable('');
  private readonly keywordTable = new TextTable('');
  private readonly compactTable = new TextTable(COMPACT_SEPARATOR);
  private readonly depthList = new IntList();
  private readonly keywordStarts = new IntList();
  private readonly compactStarts = new IntList();
  /**
   * The open entry's label and its token ids: a record's title is often its item's label, and
   * then has its tokens and its compact form, so it is read no more.
   */
  private label = '';
  private labelIds: Int32Array = new Int32Array(64);
  private labelIdCount = 0;

  add(document: SearchDocument): void {
    this.begin(document.key, document.label, document.keywords);
    for (const text of document.recordText ?? []) this.recordText(text);
    this.end(document.breadcrumb);
  }

  begin(key: string, label: string, keywords: readonly string[] | undefined): void {
    const entry = this.keys.length;
    const { reader, postings, compactTable } = this;
    this.keys.push(key);
    this.compactStarts.push(compactTable.count);
    reader.read(label, this.labelTable, compactTable);
    this.labelTable.end();
    compactTable.end();
    postings.addRead(entry * 4 + Field.Label);
    this.label = label;
    // The label's ids are kept by taking the reader's array; it reads on into the one kept before.
    const { ids } = reader;
    reader.ids = this.labelIds;
    this.labelIds = ids;
    this.labelIdCount = reader.count;
    this.keywordStarts.push(this.keywordTable.count);
    if (keywords === undefined) return;
    for (let k = 0; k < keywords.length; k++) {
      reader.read(keywords[k]!, this.keywordTable);
      this.keywordTable.end();
      postings.addRead(entry * 4 + Field.Keyword);
    }
  }

  recordText(text: string): void {
    const entry = this.keys.length - 1;
    const { reader } = this;
    if (text === this.label) {
      // An empty compact text, which no text with tokens has, stands for the label's.
      if (this.labelIdCount > 0) this.compactTable.end();
      return this.postings.addIds(this.labelIds, this.labelIdCount, entry * 4 + Field.RecordText);
    }
    reader.read(text, undefined, this.compactTable);
    // A text without tokens wrote no compact form, so leaving it open adds nothing.
    if (reader.count > 0) this.compactTable.end();
    this.postings.addRead(entry * 4 + Field.RecordText);
  }

  end(breadcrumb: readonly string[]): void {
    const entry = this.keys.length - 1;
    this.depthList.push(breadcrumb.length);
    this.postings.addBreadcrumb(breadcrumb, entry * 4 + Field.Breadcrumb);
  }

  /** The packed tables; every range list gets its closing offset. */
  *finishSteps(): Steps<PackedEntries> {
    this.keywordStarts.push(this.keywordTable.count);
    this.compactStarts.push(this.compactTable.count);
    const labels = yield* this.labelTable.packSteps();
    const keywords = yield* this.keywordTable.packSteps();
    const compacts = yield* this.compactTable.packSteps();
    return {
      keys: this.keys,
      labels,
      depths: this.depthList.pack(),
      keywords,
      keywordStarts: this.keywordStarts.pack(),
      compacts,
      compactStarts: this.compactStarts.pack(),
    };
  }
}
