import { allSteps, nextTurn, stepsForAWhile, stepsInTurns, type Steps } from '../catalog/turns';
import { CatalogTree, type LibraryOptions, type LibrarySource, type LibraryItem } from './catalog-tree';
import type { IndexParts } from './search/index-parts';
import { joinedPartsSteps } from './search/joined-parts';
import { SearchIndex, type SearchOptions } from './search/search-index';

export type { CatalogEntry, LibraryItem, LibraryOptions, LibrarySource, TemplateContext } from './catalog-tree';

const IN_TURNS = Symbol('in turns');

// Each catalog's index parts, kept while its snapshot lives: a library made again over some of the
// same snapshots (a catalog switched off or on, a sync that changed another) joins them instead of
// indexing every catalog again.
const keptParts = new WeakMap<LibrarySource, IndexParts>();
/** Parts being made elsewhere: done once they came, or it is clear that they will not. */
interface ComingParts {
  done: Promise<void>;
  /** Asks the maker to leave them to the library if it has not begun them. */
  takeBack(): void;
}

// Parts being made elsewhere, which a library's build in turns waits for instead of making them.
const comingParts = new WeakMap<LibrarySource, ComingParts>();

/**
 * Index parts of a catalog made elsewhere, as a worker that read its snapshot makes them: kept once
 * they come, unless the catalog was indexed here meanwhile.
 */
export function offerIndexParts(source: LibrarySource, parts: Promise<IndexParts | undefined>, takeBack: () => void = () => {}): void {
  const done = parts
    .then((made) => {
      if (made && !keptParts.has(source)) keptParts.set(source, made);
    })
    .catch(() => undefined)
    .finally(() => {
      if (comingParts.get(source)?.done === done) comingParts.delete(source);
    });
  comingParts.set(source, { done, takeBack });
}

/** The browsable tree of all usable catalogs and its search index; never changes once built. */
export class Library extends CatalogTree {
  /**
   * Whether each catalog's index part stands on its own and is kept: a catalog listed twice shares
   * its items' keys, and a part built in another sibling order may keep another node of a repeated id.
   */
  private readonly keepsParts: boolean;
  private builtIndex: SearchIndex | undefined;
  private indexBuild: Steps<SearchIndex> | undefined;
  private preparing: Promise<void> | undefined;

  constructor(sources: readonly LibrarySource[], options: LibraryOptions = {}, later?: typeof IN_TURNS) {
    super(sources, options);
    this.keepsParts = options.compareLabels === undefined && new Set(sources.map((source) => source.catalogId)).size === sources.length;
    if (later !== IN_TURNS) allSteps(this.treeSteps());
  }

  /** The same library, built in short turns with the thread given back in between. */
  static async inTurns(sources: readonly LibrarySource[], options: LibraryOptions = {}): Promise<Library> {
    const library = new Library(sources, options, IN_TURNS);
    await stepsInTurns(library.treeSteps());
    return library;
  }

  /**
   * Waits for the parts that workers are making, and meanwhile makes here, in turns, the last ones
   * that no worker has begun: the workers take their texts first come first served, so the page
   * and the workers meet in between.
   */
  private async partsMadeElsewhere(): Promise<void> {
    for (let s = this.sources.length - 1; s >= 0; s--) {
      const source = this.sources[s]!;
      const coming = comingParts.get(source);
      if (!coming) continue;
      coming.takeBack();
      await coming.done;
      if (keptParts.has(source) || this.builtIndex) continue;
      const part = await stepsInTurns(this.partOfSteps(this.catalogItems.get(source.catalogId) ?? []));
      if (!keptParts.has(source)) keptParts.set(source, part);
    }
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
    return this.searchIndex.search(query, options).map((hit) => this.item(hit.key)!);
  }

  // The build's buffers are let go once the index is made: only its packed tables stay.
  private startedIndexBuild(): Steps<SearchIndex> {
    this.indexBuild ??= this.indexSteps();
    return this.indexBuild;
  }

  private *indexSteps(): Steps<SearchIndex> {
    return new SearchIndex(yield* joinedPartsSteps(yield* this.partSteps()));
  }

  /** The index parts in the library's order: one a catalog, kept or built from its items, else one for all. */
  private *partSteps(): Steps<IndexParts[]> {
    if (!this.keepsParts) return [yield* this.partOfSteps(this.indexOrder())];
    const parts: IndexParts[] = [];
    for (const source of this.sources) {
      let part = keptParts.get(source);
      if (part === undefined) keptParts.set(source, (part = yield* this.partOfSteps(this.catalogItems.get(source.catalogId) ?? [])));
      parts.push(part);
    }
    return parts;
  }

  private async indexInTurns(): Promise<void> {
    if (this.keepsParts) await this.partsMadeElsewhere();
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

}
