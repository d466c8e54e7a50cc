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
  compactOwners: Int32Array;
}

/** Gathers the entries' texts and postings, one document at a time. */
export class EntryBuilder {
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
      compactOwners: this.compactOwners.pack(),
    };
  }

  private endCompact(entry: number): void {
    this.compactOwners.push(entry);
    this.compactTable.end();
  }
}
