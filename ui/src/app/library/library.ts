import { formatNumber } from '../catalog/canonical-json';
import { AnyNode, CatalogDocument, CatalogNode, CatalogInfo, CatalogRecord, FieldValue } from '../catalog/schemas';
import { VerifiedSnapshot } from '../catalog/snapshot';
import { SearchDocument, SearchIndex, SearchOptions } from './search/search-index';
import { LabelComparison, groupByParent, localeLabelComparison, siblingOrderWith } from './sibling-order';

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
  records: Map<string, CatalogRecord>;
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
  if (value.type === 'text') return value.value.slice(0, SEARCH_TEXT_UNITS);
  if (value.type === 'number') return formatNumber(value.value);
  return undefined;
}

/** Values by id, set in order so that a later repeated id wins; no pair array per value. */
function byId<T extends { id: string }>(values: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const value of values) map.set(value.id, value);
  return map;
}

interface WalkStep {
  node: AnyNode;
  parentKey: string | null;
  breadcrumb: string[];
}

/** The browsable tree of all usable catalogs; never changes once built. */
export class Library {
  readonly items = new Map<string, LibraryItem>();
  readonly childLists = new Map<string | null, LibraryItem[]>();
  readonly catalogs = new Map<string, CatalogEntry>();
  private builtIndex: SearchIndex | undefined;

  constructor(
    readonly sources: readonly LibrarySource[],
    options: LibraryOptions = {},
  ) {
    this.childLists.set(null, []);
    const multi = sources.length > 1;
    const order = siblingOrderWith(options.compareLabels ?? localeLabelComparison);
    for (const source of sources) {
      this.registerCatalog(source);
      const catalogItem = multi ? this.addCatalogItem(source) : undefined;
      const groups = groupByParent([...source.nodes], order);
      this.walk(source.catalogId, groups, catalogItem?.key ?? null, multi ? [source.info.name] : []);
    }
    for (const item of this.items.values()) item.hasChildren = this.children(item.key).length > 0;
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

  /** Built at the first use, then kept: the library never changes. */
  get searchIndex(): SearchIndex {
    this.builtIndex ??= new SearchIndex(this.eachSearchDocument());
    return this.builtIndex;
  }

  search(query: string, options: SearchOptions = {}): LibraryItem[] {
    return this.searchIndex.search(query, options).map((hit) => this.items.get(hit.key)!);
  }

  searchDocuments(): SearchDocument[] {
    return [...this.eachSearchDocument()];
  }

  // One document at a time, so each dies young instead of living through the whole index build.
  private *eachSearchDocument(): Generator<SearchDocument> {
    const single = this.sources.length === 1 ? this.sources[0]!.info.name : undefined;
    // Siblings share one breadcrumb list, so each gets the catalog's name in front once.
    const named = new Map<readonly string[], string[]>();
    const breadcrumbOf = (item: LibraryItem) => {
      if (single === undefined) return item.breadcrumb;
      let breadcrumb = named.get(item.breadcrumb);
      if (breadcrumb === undefined) named.set(item.breadcrumb, (breadcrumb = [single, ...item.breadcrumb]));
      return breadcrumb;
    };
    for (const item of this.items.values()) {
      if (item.kind === 'catalog') continue;
      const supported = item.node!.kind !== 'unsupported';
      yield {
        key: item.key,
        label: item.label,
        keywords: supported ? (item.node as CatalogNode).keywords : undefined,
        recordText: supported ? this.recordText(item) : undefined,
        breadcrumb: breadcrumbOf(item),
      };
    }
  }

  private recordText(item: LibraryItem): string[] | undefined {
    const node = item.node;
    const recordId = node && node.kind !== 'unsupported' ? node.recordId : undefined;
    const record = recordId === undefined ? undefined : this.record(item.catalogId, recordId);
    if (!record) return undefined;
    const texts = [record.title];
    for (const value of Object.values(record.fields)) {
      const text = searchText(value);
      if (text) texts.push(text);
    }
    return texts;
  }

  private registerCatalog(source: LibrarySource): void {
    this.catalogs.set(source.catalogId, { info: source.info, records: byId(source.records), documents: byId(source.documents) });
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
  private walk(catalogId: string, groups: Map<string | null, AnyNode[]>, rootKey: string | null, rootCrumbs: string[]): void {
    const visited = new Set<string>();
    const stack: WalkStep[] = [];
    const pushSteps = (nodes: readonly AnyNode[], parentKey: string | null, breadcrumb: string[]) => {
      for (let i = nodes.length - 1; i >= 0; i--) stack.push({ node: nodes[i]!, parentKey, breadcrumb });
    };
    pushSteps(groups.get(null) ?? [], rootKey, rootCrumbs);
    for (let step = stack.pop(); step; step = stack.pop()) {
      const { node, parentKey, breadcrumb } = step;
      if (visited.has(node.id)) continue;
      visited.add(node.id);
      const item = this.nodeItem(catalogId, node, parentKey, breadcrumb);
      this.addItem(item);
      // Most nodes are leaves: only a parent needs the breadcrumb its children share.
      const children = groups.get(node.id);
      if (children) pushSteps(children, item.key, [...breadcrumb, node.label]);
    }
  }

  private nodeItem(catalogId: string, node: AnyNode, parentKey: string | null, breadcrumb: string[]): LibraryItem {
    const supported = node.kind !== 'unsupported';
    return {
      key: `${catalogId}/${node.id}`,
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
    const siblings = this.childLists.get(item.parentKey);
    if (siblings) siblings.push(item);
    else this.childLists.set(item.parentKey, [item]);
  }
}
