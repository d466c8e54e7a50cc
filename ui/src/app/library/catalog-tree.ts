// The browsable tree of catalogs and the search documents of its items, which the library builds
// its index from; a worker builds a catalog's index part from a tree of that catalog alone.
import { formatNumber } from '../catalog/canonical-json';
import type { AnyNode, CatalogDocument, CatalogInfo, CatalogRecord, FieldValue } from '../catalog/schemas';
import type { RecordTable } from '../catalog/received-records';
import type { VerifiedSnapshot } from '../catalog/snapshot';
import { endsStep, type Steps } from '../catalog/turns';
import { EntryBuilder, type DocumentSink, type SearchDocument } from './search/entries';
import { IndexParts } from './search/index-parts';
import { localeLabelComparison, placesByParent, siblingOrderWith, type LabelComparison, type NodeComparison } from './sibling-order';

export type LibrarySource = Pick<VerifiedSnapshot, 'catalogId' | 'info' | 'nodes' | 'records' | 'documents'>;

export interface LibraryItem {
  key: string;
  parentKey: string | null;
  catalogId: string;
  kind: 'catalog' | 'folder' | 'action' | 'unsupported';
  label: string;
  icon?: string;
  description?: string;
  node?: AnyNode;
  hasChildren: boolean;
  breadcrumb: string[];
}

export interface CatalogEntry {
  info: CatalogInfo;
  records: RecordTable;
  documents: { get(id: string): CatalogDocument | undefined };
}

export interface TemplateContext {
  record?: CatalogRecord;
  getRecord(id: string): CatalogRecord | undefined;
  getDocument(id: string): CatalogDocument | undefined;
}

export interface LibraryOptions {
  /** Label comparison for siblings of equal order; the user's locale collation by default. */
  compareLabels?: LabelComparison;
}

const SEARCH_TEXT_UNITS = 500;

/** The text a field value contributes to search, if any. */
export function searchText(value: FieldValue): string | undefined {
  if (value.type === 'text') return value.value.length > SEARCH_TEXT_UNITS ? value.value.slice(0, SEARCH_TEXT_UNITS) : value.value;
  if (value.type === 'number') return formatNumber(value.value);
  return undefined;
}

function isRecordList(records: LibrarySource['records']): records is readonly CatalogRecord[] {
  return Array.isArray(records);
}

/**
 * Values by id, a later repeated id winning, mapped when first asked for: a library whose index
 * parts are kept reads few records, and most libraries none of their documents.
 */
function byId<T extends { id: string }>(values: readonly T[]): { get(id: string): T | undefined } {
  let map: Map<string, T> | undefined;
  return {
    get(id) {
      if (!map) {
        // Set in order, no pair array per value.
        map = new Map();
        for (const value of values) map.set(value.id, value);
      }
      return map.get(id);
    },
  };
}

/** What a walk's siblings share: their parent, their breadcrumb and, from the first one's visit, their list. */
interface SiblingFrame {
  parentKey: string | null;
  breadcrumb: string[];
  siblings: LibraryItem[] | undefined;
}

/** Gives the search document of a node item to the sink. */
function describe(
  item: LibraryItem,
  breadcrumb: readonly string[],
  recordOf: (item: LibraryItem, recordId: string) => CatalogRecord | undefined,
  sink: DocumentSink,
): void {
  const node = item.node!;
  if (node.kind === 'unsupported') {
    sink.begin(item.key, item.label, undefined);
    return sink.end(breadcrumb);
  }
  sink.begin(item.key, item.label, node.keywords);
  const record = node.recordId === undefined ? undefined : recordOf(item, node.recordId);
  if (record) {
    sink.recordText(record.title);
    // In the order of Object.values, without its array.
    const { fields } = record;
    for (const name in fields) {
      const text = searchText(fields[name]!);
      if (text) sink.recordText(text);
    }
  }
  sink.end(breadcrumb);
}

/** Search documents made whole, as the library lists them. */
class DocumentList implements DocumentSink {
  readonly documents: SearchDocument[] = [];
  private open: Omit<SearchDocument, 'breadcrumb'> | undefined;
  private texts: string[] | undefined;

  begin(key: string, label: string, keywords: readonly string[] | undefined): void {
    this.open = { key, label, keywords };
    this.texts = undefined;
  }

  recordText(text: string): void {
    (this.texts ??= []).push(text);
  }

  end(breadcrumb: readonly string[]): void {
    this.documents.push({ ...this.open!, recordText: this.texts, breadcrumb });
  }
}

/** The browsable tree of catalogs; never changes once built. */
export class CatalogTree {
  readonly childLists = new Map<string | null, LibraryItem[]>();
  readonly catalogs = new Map<string, CatalogEntry>();
  private readonly order: NodeComparison;
  /**
   * Each catalog's items by node id, its own item under none: tables far smaller than one of every
   * key, with short keys. A catalog listed twice keeps one, in which its later walk wins.
   */
  private readonly walkedItems = new Map<string, Map<string | undefined, LibraryItem>>();
  /** Every item in the order walked, which `items` lists them in. */
  private readonly walkOrder: LibraryItem[] = [];
  private allItems: Map<string, LibraryItem> | undefined;
  /**
   * Each catalog's node items in the order of its nodes, which its index part lists them in: the
   * order its records were most likely read in, so the build reads through them rather than
   * jumping about.
   */
  protected readonly catalogItems = new Map<string, LibraryItem[]>();

  /** A tree to be built by its steps. */
  protected constructor(
    readonly sources: readonly LibrarySource[],
    options: LibraryOptions,
  ) {
    this.childLists.set(null, []);
    this.order = siblingOrderWith(options.compareLabels ?? localeLabelComparison);
  }

  /** The index part of one catalog, as a tree of it alone gives it: the part that any library of it keeps. */
  static *catalogPartSteps(source: LibrarySource): Steps<IndexParts> {
    const tree = new CatalogTree([source], {});
    yield* tree.treeSteps();
    return yield* tree.partOfSteps(tree.catalogItems.get(source.catalogId) ?? []);
  }

  get catalogCount(): number {
    return this.sources.length;
  }

  children(key: string | null): readonly LibraryItem[] {
    return this.childLists.get(key) ?? [];
  }

  item(key: string): LibraryItem | undefined {
    const slash = key.indexOf('/');
    return this.walkedItems.get(slash < 0 ? key : key.slice(0, slash))?.get(slash < 0 ? undefined : key.slice(slash + 1));
  }

  /** Every item by key, in the order first walked, a later walk's winning; made when first asked for. */
  get items(): ReadonlyMap<string, LibraryItem> {
    return (this.allItems ??= new Map(this.walkOrder.map((item) => [item.key, item])));
  }

  catalogInfo(catalogId: string): CatalogInfo | undefined {
    return this.catalogs.get(catalogId)?.info;
  }

  record(catalogId: string, recordId: string): CatalogRecord | undefined {
    return this.catalogs.get(catalogId)?.records.get(recordId);
  }

  document(catalogId: string, documentId: string): CatalogDocument | undefined {
    return this.catalogs.get(catalogId)?.documents.get(documentId);
  }

  templateContext(item: LibraryItem): TemplateContext {
    const catalog = this.catalogs.get(item.catalogId);
    const recordId = item.node && item.node.kind !== 'unsupported' ? item.node.recordId : undefined;
    return {
      record: recordId === undefined ? undefined : catalog?.records.get(recordId),
      getRecord: (id) => catalog?.records.get(id),
      getDocument: (id) => catalog?.documents.get(id),
    };
  }

  searchDocuments(): SearchDocument[] {
    const documents = new DocumentList();
    const breadcrumbOf = this.documentBreadcrumbs();
    const recordOf = this.recordLookup();
    for (const item of this.indexOrder()) if (item.kind !== 'catalog') describe(item, breadcrumbOf(item), recordOf, documents);
    return documents.documents;
  }

  /**
   * The items in the order that an index of all of them lists them: catalog by catalog, as their
   * parts do. A catalog listed twice shares its keys between its walks, so then each key where it
   * was first walked.
   */
  protected indexOrder(): Iterable<LibraryItem> {
    if (this.walkedItems.size < this.sources.length) return this.items.values();
    return this.sources.flatMap((source) => this.catalogItems.get(source.catalogId) ?? []);
  }

  // The documents go to the builder piece by piece: none is made whole, nor its list of texts.
  protected *partOfSteps(items: Iterable<LibraryItem>): Steps<IndexParts> {
    const builder = new EntryBuilder();
    const breadcrumbOf = this.documentBreadcrumbs();
    const recordOf = this.recordLookup();
    let count = 0;
    for (const item of items) {
      if (item.kind === 'catalog') continue;
      describe(item, breadcrumbOf(item), recordOf, builder);
      if (endsStep(count++)) yield;
    }
    return yield* IndexParts.packedSteps(builder);
  }

  /** Each item's breadcrumb as its search document has it: with one catalog, led by its name. */
  private documentBreadcrumbs(): (item: LibraryItem) => readonly string[] {
    const single = this.sources.length === 1 ? this.sources[0]!.info.name : undefined;
    if (single === undefined) return (item) => item.breadcrumb;
    // Siblings share one breadcrumb list, so each gets the catalog's name in front once.
    const named = new Map<readonly string[], string[]>();
    return (item) => {
      let breadcrumb = named.get(item.breadcrumb);
      if (breadcrumb === undefined) named.set(item.breadcrumb, (breadcrumb = [single, ...item.breadcrumb]));
      return breadcrumb;
    };
  }

  /** The record of an item's node, if any; items come catalog by catalog, so the catalog is looked up once a run. */
  private recordLookup(): (item: LibraryItem, recordId: string) => CatalogRecord | undefined {
    let catalogId: string | undefined;
    let records: RecordTable | undefined;
    return (item, recordId) => {
      if (item.catalogId !== catalogId) {
        catalogId = item.catalogId;
        records = this.catalogs.get(catalogId)?.records;
      }
      return records?.get(recordId);
    };
  }

  protected *treeSteps(): Steps<void> {
    for (const source of this.sources) yield* this.sourceSteps(source);
    // From the child lists, which are far fewer than the items: an item without one keeps false.
    let count = 0;
    for (const [key, children] of this.childLists) {
      const parent = key === null ? undefined : this.item(key);
      if (parent) parent.hasChildren = children.length > 0;
      if (endsStep(count++)) yield;
    }
  }

  private *sourceSteps(source: LibrarySource): Steps<void> {
    const multi = this.sources.length > 1;
    this.registerCatalog(source);
    const walked = this.walkedItems.get(source.catalogId);
    const items = walked ?? new Map<string | undefined, LibraryItem>();
    this.walkedItems.set(source.catalogId, items);
    const catalogItem = multi ? this.addCatalogItem(source, items) : undefined;
    yield;
    const groups = placesByParent(source.nodes, this.order);
    yield;
    // A catalog walked before has items of that walk already, so this walk counts ids of its own.
    const ids = walked && new Set<string>();
    yield* this.walk(source.catalogId, source.nodes, groups, items, ids, catalogItem?.key ?? null, multi ? [source.info.name] : []);
  }

  private registerCatalog(source: LibrarySource): void {
    const { records } = source;
    this.catalogs.set(source.catalogId, { info: source.info, records: isRecordList(records) ? byId(records) : records, documents: byId(source.documents) });
  }

  private addCatalogItem(source: LibrarySource, items: Map<string | undefined, LibraryItem>): LibraryItem {
    const item: LibraryItem = {
      key: source.catalogId,
      parentKey: null,
      catalogId: source.catalogId,
      kind: 'catalog',
      label: source.info.name,
      icon: source.info.icon,
      description: source.info.description,
      hasChildren: false,
      breadcrumb: [],
    };
    items.set(undefined, item);
    this.walkOrder.push(item);
    this.childList(null).push(item);
    return item;
  }

  // Depth first with an explicit stack, so deep trees cannot exhaust the call stack; each node id
  // is visited once, so repeated ids cannot make the walk loop.
  private *walk(
    catalogId: string,
    nodes: readonly AnyNode[],
    groups: Map<string | null, number[]>,
    items: Map<string | undefined, LibraryItem>,
    ids: Set<string> | undefined,
    rootKey: string | null,
    rootCrumbs: string[],
  ): Steps<void> {
    // Two stacks in step, the nodes' places and their siblings' frames, so no object is made per node.
    const places: number[] = [];
    const frames: SiblingFrame[] = [];
    const pushSiblings = (siblings: readonly number[], frame: SiblingFrame) => {
      for (let i = siblings.length - 1; i >= 0; i--) {
        places.push(siblings[i]!);
        frames.push(frame);
      }
    };
    pushSiblings(groups.get(null) ?? [], { parentKey: rootKey, breadcrumb: rootCrumbs, siblings: undefined });
    // Each node's item at the node's place, for the items to be listed in the nodes' order.
    const placed = new Array<LibraryItem | undefined>(nodes.length);
    const keyPrefix = `${catalogId}/`;
    let count = 0;
    while (places.length > 0) {
      const place = places.pop()!;
      const node = nodes[place]!;
      const frame = frames.pop()!;
      if ((ids ?? items).has(node.id)) continue;
      ids?.add(node.id);
      const key = keyPrefix + node.id;
      const item = this.nodeItem(key, catalogId, node, frame.parentKey, frame.breadcrumb);
      items.set(node.id, item);
      this.walkOrder.push(item);
      placed[place] = item;
      (frame.siblings ??= this.childList(frame.parentKey)).push(item);
      // Most nodes are leaves: only a parent needs the breadcrumb its children share.
      const children = groups.get(node.id);
      if (children) pushSiblings(children, { parentKey: key, breadcrumb: [...frame.breadcrumb, node.label], siblings: undefined });
      if (endsStep(count++)) yield;
    }
    const walkedItems = this.itemsOf(catalogId);
    for (let place = 0; place < placed.length; place++) {
      const item = placed[place];
      if (item) walkedItems.push(item);
      if (endsStep(place)) yield;
    }
  }

  private itemsOf(catalogId: string): LibraryItem[] {
    let items = this.catalogItems.get(catalogId);
    if (items === undefined) this.catalogItems.set(catalogId, (items = []));
    return items;
  }

  /** The children of the parent key, made on the first. */
  private childList(parentKey: string | null): LibraryItem[] {
    let siblings = this.childLists.get(parentKey);
    if (siblings === undefined) this.childLists.set(parentKey, (siblings = []));
    return siblings;
  }

  private nodeItem(key: string, catalogId: string, node: AnyNode, parentKey: string | null, breadcrumb: string[]): LibraryItem {
    const supported = node.kind !== 'unsupported';
    return {
      key,
      parentKey,
      catalogId,
      kind: node.kind,
      label: node.label,
      icon: supported ? node.icon : undefined,
      description: supported ? node.description : undefined,
      node,
      hasChildren: false,
      breadcrumb,
    };
  }
}
