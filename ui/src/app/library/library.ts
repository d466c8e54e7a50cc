import { formatNumber } from '../catalog/canonical-json';
import { AnyNode, CatalogDocument, CatalogInfo, CatalogRecord, FieldValue } from '../catalog/schemas';
import type { RecordTable } from '../catalog/received-records';
import type { VerifiedSnapshot } from '../catalog/snapshot';
import { allSteps, endsStep, nextTurn, stepsForAWhile, stepsInTurns, type Steps } from '../catalog/turns';
import { EntryBuilder, type DocumentSink } from './search/entries';
import { IndexParts } from './search/index-parts';
import { SearchDocument, SearchIndex, SearchOptions } from './search/search-index';
import { LabelComparison, NodeComparison, groupByParent, localeLabelComparison, siblingOrderWith } from './sibling-order';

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
  documents: Map<string, CatalogDocument>;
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

/** Values by id, set in order so that a later repeated id wins; no pair array per value. */
function byId<T extends { id: string }>(values: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const value of values) map.set(value.id, value);
  return map;
}

/** What a walk's siblings share: their parent, their breadcrumb and, from the first one's visit, their list. */
interface SiblingFrame {
  parentKey: string | null;
  breadcrumb: string[];
  siblings: LibraryItem[] | undefined;
}

const IN_TURNS = Symbol('in turns');

// Each catalog's index parts, kept while its snapshot lives: a library made again over some of the
// same snapshots (a catalog switched off or on, a sync that changed another) joins them instead of
// indexing every catalog again.
const keptParts = new WeakMap<LibrarySource, IndexParts>();
// Parts being made elsewhere, which a library's build in turns waits for instead of making them.
const comingParts = new WeakMap<LibrarySource, Promise<void>>();

/**
 * Index parts of a catalog made elsewhere, as a worker that read its snapshot makes them: kept once
 * they come, unless the catalog was indexed here meanwhile.
 */
export function offerIndexParts(source: LibrarySource, parts: Promise<IndexParts | undefined>): void {
  const coming = parts
    .then((made) => {
      if (made && !keptParts.has(source)) keptParts.set(source, made);
    })
    .catch(() => undefined)
    .finally(() => {
      if (comingParts.get(source) === coming) comingParts.delete(source);
    });
  comingParts.set(source, coming);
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

/** The browsable tree of all usable catalogs; never changes once built. */
export class Library {
  readonly items = new Map<string, LibraryItem>();
  readonly childLists = new Map<string | null, LibraryItem[]>();
  readonly catalogs = new Map<string, CatalogEntry>();
  private readonly order: NodeComparison;
  /** The catalogs whose nodes were walked. */
  private readonly walked = new Set<string>();
  /** Each catalog's node items in the order walked, which its index part lists them in. */
  private readonly catalogItems = new Map<string, LibraryItem[]>();
  /**
   * Whether each catalog's index part stands on its own and is kept: a catalog listed twice shares
   * its items' keys, and a part built in another sibling order may keep another node of a repeated id.
   */
  private readonly keepsParts: boolean;
  private builtIndex: SearchIndex | undefined;
  private indexBuild: Steps<SearchIndex> | undefined;
  private preparing: Promise<void> | undefined;

  constructor(
    readonly sources: readonly LibrarySource[],
    options: LibraryOptions = {},
    later?: typeof IN_TURNS,
  ) {
    this.childLists.set(null, []);
    this.order = siblingOrderWith(options.compareLabels ?? localeLabelComparison);
    this.keepsParts = options.compareLabels === undefined && new Set(sources.map((source) => source.catalogId)).size === sources.length;
    if (later !== IN_TURNS) allSteps(this.treeSteps());
  }

  /** The same library, built in short turns with the thread given back in between. */
  static async inTurns(sources: readonly LibrarySource[], options: LibraryOptions = {}): Promise<Library> {
    const library = new Library(sources, options, IN_TURNS);
    await stepsInTurns(library.treeSteps());
    return library;
  }

  /** The index part of one catalog, as a library of it alone builds it: the part any library of it keeps. */
  static *catalogPartSteps(source: LibrarySource): Steps<IndexParts> {
    const library = new Library([source], {}, IN_TURNS);
    yield* library.treeSteps();
    return (yield* library.partSteps())[0]!;
  }

  get catalogCount(): number {
    return this.sources.length;
  }

  children(key: string | null): readonly LibraryItem[] {
    return this.childLists.get(key) ?? [];
  }

  item(key: string): LibraryItem | undefined {
    return this.items.get(key);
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

  /** Built at the first use, then kept: the library never changes. A build in turns is finished at once. */
  get searchIndex(): SearchIndex {
    this.builtIndex ??= allSteps(this.startedIndexBuild());
    this.indexBuild = undefined;
    return this.builtIndex;
  }

  /**
   * Builds the search index in short slices with the thread given back in between, so keys are
   * answered while it runs, once the parts that workers are making have come; resolves once it is
   * built. A search meanwhile finishes it at once, making here what has not come.
   */
  prepareSearch(): Promise<void> {
    this.preparing ??= this.indexInTurns();
    return this.preparing;
  }

  search(query: string, options: SearchOptions = {}): LibraryItem[] {
    return this.searchIndex.search(query, options).map((hit) => this.items.get(hit.key)!);
  }

  searchDocuments(): SearchDocument[] {
    const documents = new DocumentList();
    const breadcrumbOf = this.documentBreadcrumbs();
    const recordOf = this.recordLookup();
    for (const item of this.items.values()) if (item.kind !== 'catalog') describe(item, breadcrumbOf(item), recordOf, documents);
    return documents.documents;
  }

  // The build's buffers are let go once the index is made: only its packed tables stay.
  private startedIndexBuild(): Steps<SearchIndex> {
    this.indexBuild ??= this.indexSteps();
    return this.indexBuild;
  }

  private *indexSteps(): Steps<SearchIndex> {
    return new SearchIndex(yield* IndexParts.joinedSteps(yield* this.partSteps()));
  }

  /** The index parts in the library's order: one a catalog, kept or built from its items, else one for all. */
  private *partSteps(): Steps<IndexParts[]> {
    if (!this.keepsParts) return [yield* this.partOfSteps(this.items.values())];
    const parts: IndexParts[] = [];
    for (const source of this.sources) {
      let part = keptParts.get(source);
      if (part === undefined) keptParts.set(source, (part = yield* this.partOfSteps(this.catalogItems.get(source.catalogId) ?? [])));
      parts.push(part);
    }
    return parts;
  }

  // The documents go to the builder piece by piece: none is made whole, nor its list of texts.
  private *partOfSteps(items: Iterable<LibraryItem>): Steps<IndexParts> {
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

  private async indexInTurns(): Promise<void> {
    if (this.keepsParts) await Promise.all(this.sources.map((source) => comingParts.get(source)));
    while (!this.builtIndex) {
      await nextTurn();
      // A search meanwhile may have finished the build.
      if (this.builtIndex) return;
      const done = stepsForAWhile(this.startedIndexBuild());
      if (done) {
        this.builtIndex = done.value;
        this.indexBuild = undefined;
        // Resolved a turn later: what waits for the index (a first search) runs apart from the
        // build's last slice, not in the same stretch of the thread.
        await nextTurn();
      }
    }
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

  private *treeSteps(): Steps<void> {
    for (const source of this.sources) yield* this.sourceSteps(source);
    // From the child lists, which are far fewer than the items: an item without one keeps false.
    let count = 0;
    for (const [key, children] of this.childLists) {
      const parent = key === null ? undefined : this.items.get(key);
      if (parent) parent.hasChildren = children.length > 0;
      if (endsStep(count++)) yield;
    }
  }

  private *sourceSteps(source: LibrarySource): Steps<void> {
    const multi = this.sources.length > 1;
    this.registerCatalog(source);
    const catalogItem = multi ? this.addCatalogItem(source) : undefined;
    yield;
    const groups = groupByParent([...source.nodes], this.order);
    yield;
    yield* this.walk(source.catalogId, groups, catalogItem?.key ?? null, multi ? [source.info.name] : []);
  }

  private registerCatalog(source: LibrarySource): void {
    const { records } = source;
    this.catalogs.set(source.catalogId, { info: source.info, records: isRecordList(records) ? byId(records) : records, documents: byId(source.documents) });
  }

  private addCatalogItem(source: LibrarySource): LibraryItem {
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
    this.addItem(item);
    return item;
  }

  // Depth first with an explicit stack, so deep trees cannot exhaust the call stack; each node id
  // is visited once, so repeated ids cannot make the walk loop.
  private *walk(catalogId: string, groups: Map<string | null, AnyNode[]>, rootKey: string | null, rootCrumbs: string[]): Steps<void> {
    const visited = this.visitedCheck(catalogId);
    const walkedItems = this.itemsOf(catalogId);
    // Two stacks in step, the nodes and their siblings' frames, so no object is made per node.
    const nodes: AnyNode[] = [];
    const frames: SiblingFrame[] = [];
    const pushSiblings = (siblings: readonly AnyNode[], frame: SiblingFrame) => {
      for (let i = siblings.length - 1; i >= 0; i--) {
        nodes.push(siblings[i]!);
        frames.push(frame);
      }
    };
    pushSiblings(groups.get(null) ?? [], { parentKey: rootKey, breadcrumb: rootCrumbs, siblings: undefined });
    const keyPrefix = `${catalogId}/`;
    let count = 0;
    while (nodes.length > 0) {
      const node = nodes.pop()!;
      const frame = frames.pop()!;
      const key = keyPrefix + node.id;
      if (visited(key, node.id)) continue;
      const item = this.nodeItem(key, catalogId, node, frame.parentKey, frame.breadcrumb);
      this.items.set(key, item);
      walkedItems.push(item);
      (frame.siblings ??= this.childList(frame.parentKey)).push(item);
      // Most nodes are leaves: only a parent needs the breadcrumb its children share.
      const children = groups.get(node.id);
      if (children) pushSiblings(children, { parentKey: key, breadcrumb: [...frame.breadcrumb, node.label], siblings: undefined });
      if (endsStep(count++)) yield;
    }
  }

  /**
   * Whether a node id was visited in this walk: its key then holds an item of this catalog, for the
   * key's part before the id is the catalog's. A catalog listed twice already has items of its
   * earlier walk, so its walk counts ids of its own.
   */
  private visitedCheck(catalogId: string): (key: string, id: string) => boolean {
    if (this.walked.has(catalogId)) {
      const ids = new Set<string>();
      return (_, id) => {
        if (ids.has(id)) return true;
        ids.add(id);
        return false;
      };
    }
    this.walked.add(catalogId);
    return (key) => {
      const item = this.items.get(key);
      return item !== undefined && item.catalogId === catalogId && item.kind !== 'catalog';
    };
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

  private addItem(item: LibraryItem): void {
    this.items.set(item.key, item);
    this.childList(item.parentKey).push(item);
  }
}
