import { computed, linkedSignal, signal, type Signal, type WritableSignal } from '@angular/core';
import { detailLine } from '../actions/detail-line';
import type { Library, LibraryItem } from '../library/library';
import { assignIds, entryId, isContainer, type LauncherEntry, type LauncherSection, type SectionKind } from './entry-rules';

export const RESULT_ROWS = 50;
export const FOLDER_SEARCH_RESULTS = 200;
export const RECENT_ROWS = 5;
export const FOLDER_ROWS = 500;
export const PAGE_STEP = 8;
export const PINNED_BOOST = 30;
export const RECENT_BOOST = 20;
export const MAX_PARENT_STEPS = 64;

export interface LauncherInputs {
  library: Signal<Library>;
  pinned: Signal<readonly string[]>;
  recent: Signal<readonly string[]>;
}

/** A key-down of the search box, as the keyboard model reads it. */
export interface LauncherKey {
  key: string;
  shift: boolean;
  ctrl: boolean;
  meta: boolean;
  composing: boolean;
  caretAtEnd: boolean;
}

export type LauncherKeyResult =
  | { type: 'none' }
  | { type: 'handled' }
  | { type: 'activate'; entry: LauncherEntry; alternate: boolean }
  | { type: 'close' }
  | { type: 'togglePin'; item: LibraryItem };

const NONE: LauncherKeyResult = { type: 'none' };
const HANDLED: LauncherKeyResult = { type: 'handled' };

/** True when the folder key is met walking up from the item's parent; an item is not within itself. */
export function isWithin(library: Library, item: LibraryItem, folderKey: string): boolean {
  let key = item.parentKey;
  for (let step = 0; key !== null && step < MAX_PARENT_STEPS; step++) {
    if (key === folderKey) return true;
    key = library.item(key)?.parentKey ?? null;
  }
  return false;
}

function heldPrefix(path: readonly string[], library: Library): string[] {
  const missing = path.findIndex((key) => !library.item(key));
  return missing < 0 ? [...path] : path.slice(0, missing);
}

/** Navigation, sections, selection and the keyboard model behind one launcher list. */
export class LauncherViewModel {
  readonly query = signal('');
  readonly now: WritableSignal<number>;
  readonly rawIndex = signal(0);
  // A replaced library keeps the path only up to the first key it no longer holds.
  readonly path = linkedSignal<Library, string[]>({
    source: () => this.#inputs.library(),
    computation: (library, previous) => (previous ? heldPrefix(previous.value, library) : []),
  });

  readonly #folderKey = computed(() => this.path().at(-1));
  readonly folder = computed(() => {
    const key = this.#folderKey();
    return key === undefined ? undefined : this.#inputs.library().item(key);
  });
  readonly breadcrumb = computed(() => {
    const library = this.#inputs.library();
    return this.path().flatMap((key) => library.item(key) ?? []);
  });
  readonly searching = computed(() => this.query().trim() !== '');
  readonly #pinnedSet = computed(() => new Set(this.#inputs.pinned()));
  readonly sections = computed(() => this.buildSections());
  readonly entries = computed(() => this.sections().flatMap((section) => section.entries));
  readonly selectedIndex = computed(() => {
    const count = this.entries().length;
    return count === 0 ? -1 : Math.min(Math.max(this.rawIndex(), 0), count - 1);
  });
  readonly selected = computed<LauncherEntry | undefined>(() => this.entries()[this.selectedIndex()]);

  readonly #inputs: LauncherInputs;
  readonly #clock: () => number;

  constructor(inputs: LauncherInputs, clock: () => number = Date.now) {
    this.#inputs = inputs;
    this.#clock = clock;
    this.now = signal(clock());
  }

  reset(): void {
    this.path.set([]);
    this.query.set('');
    this.rawIndex.set(0);
    this.now.set(this.#clock());
  }

  setQuery(text: string): void {
    this.query.set(text);
    this.rawIndex.set(0);
  }

  select(index: number): void {
    this.rawIndex.set(index);
  }

  move(delta: number, wrap = true): void {
    const count = this.entries().length;
    if (count === 0) return;
    const target = this.selectedIndex() + delta;
    this.rawIndex.set(wrap ? (((target % count) + count) % count) : Math.min(Math.max(target, 0), count - 1));
  }

  open(key: string): void {
    const library = this.#inputs.library();
    const keys: string[] = [];
    for (let at: string | null = key; at !== null && keys.length < MAX_PARENT_STEPS; at = library.item(at)?.parentKey ?? null) {
      keys.unshift(at);
    }
    this.path.set(keys);
    this.query.set('');
    this.rawIndex.set(0);
  }

  up(): boolean {
    const path = this.path();
    if (path.length === 0) return false;
    const left = path.at(-1);
    this.path.set(path.slice(0, -1));
    this.query.set('');
    const index = this.entries().findIndex((entry) => entry.section === 'items' && entry.item.key === left);
    this.rawIndex.set(Math.max(index, 0));
    return true;
  }

  goTo(levels: number): void {
    this.path.set(this.path().slice(0, levels));
    this.query.set('');
    this.rawIndex.set(0);
  }

  activate(entry: LauncherEntry | undefined, alternate = false): LauncherKeyResult {
    if (!entry) return NONE;
    if (entry.container) {
      this.open(entry.item.key);
      return HANDLED;
    }
    return { type: 'activate', entry, alternate };
  }

  handleKey(event: LauncherKey): LauncherKeyResult {
    if (event.composing) return NONE;
    const queryEmpty = this.query() === '';
    const inFolder = this.path().length > 0;
    const moved = (delta: number, wrap = true) => (this.move(delta, wrap), HANDLED);
    switch (event.key) {
      case 'ArrowDown':
        return moved(1);
      case 'ArrowUp':
        return moved(-1);
      case 'Tab':
        return moved(event.shift ? -1 : 1);
      case 'PageDown':
        return moved(PAGE_STEP, false);
      case 'PageUp':
        return moved(-PAGE_STEP, false);
      case 'Home':
        return queryEmpty ? (this.select(0), HANDLED) : NONE;
      case 'End':
        return queryEmpty ? (this.select(this.entries().length - 1), HANDLED) : NONE;
      case 'Enter':
        return this.activate(this.selected(), event.shift);
      case 'ArrowRight':
        return this.selected()?.container && event.caretAtEnd ? this.activate(this.selected()) : NONE;
      case 'ArrowLeft':
        return queryEmpty && inFolder ? (this.up(), HANDLED) : NONE;
      case 'Backspace':
        return queryEmpty && inFolder && !event.ctrl && !event.meta ? (this.up(), HANDLED) : NONE;
      case 'Escape':
        return queryEmpty ? { type: 'close' } : (this.setQuery(''), HANDLED);
      case 'p':
      case 'P':
        return this.pinKey(event);
      default:
        return NONE;
    }
  }

  /** The ranking bonus of an item: pins first, then the most recent uses. */
  boost(): (key: string) => number {
    const pinned = this.#pinnedSet();
    const recent = this.#inputs.recent();
    return (key) => {
      if (pinned.has(key)) return PINNED_BOOST;
      const position = recent.indexOf(key);
      return position < 0 ? 0 : Math.max(RECENT_BOOST - position, 0);
    };
  }

  private pinKey(event: LauncherKey): LauncherKeyResult {
    const item = this.selected()?.item;
    if (!(event.ctrl || event.meta) || !item || item.kind === 'catalog') return NONE;
    return { type: 'togglePin', item };
  }

  private buildSections(): LauncherSection[] {
    const sections = this.searching() ? this.searchSections() : this.browseSections();
    assignIds(sections);
    return sections;
  }

  private searchSections(): LauncherSection[] {
    const library = this.#inputs.library();
    const folderKey = this.#folderKey();
    const limit = folderKey === undefined ? RESULT_ROWS : FOLDER_SEARCH_RESULTS;
    let results = library.search(this.query(), { limit, boost: this.boost() });
    if (folderKey !== undefined) results = results.filter((item) => isWithin(library, item, folderKey));
    const title = folderKey === undefined ? undefined : `Results in ${this.folder()?.label ?? ''}`;
    return [this.section('results', results.slice(0, RESULT_ROWS), title)];
  }

  private browseSections(): LauncherSection[] {
    const library = this.#inputs.library();
    const folderKey = this.#folderKey();
    const listing = library.children(folderKey ?? null).slice(0, FOLDER_ROWS);
    if (folderKey !== undefined) return [this.section('items', listing)];
    // A key listed twice in the user state is shown once, so rows stay distinct.
    const pinnedSet = this.#pinnedSet();
    const pinned = [...pinnedSet].flatMap((key) => library.item(key) ?? []);
    const recent = [...new Set(this.#inputs.recent())]
      .filter((key) => !pinnedSet.has(key))
      .flatMap((key) => library.item(key) ?? [])
      .filter((item) => item.kind !== 'catalog')
      .slice(0, RECENT_ROWS);
    const sections: LauncherSection[] = [];
    if (pinned.length > 0) sections.push(this.section('pinned', pinned, 'Pinned'));
    if (recent.length > 0) sections.push(this.section('recent', recent, 'Recent'));
    sections.push(this.section('items', listing, sections.length > 0 ? this.topItemsTitle(listing) : undefined));
    return sections;
  }

  private topItemsTitle(listing: readonly LibraryItem[]): string {
    const library = this.#inputs.library();
    if (library.catalogCount > 1) return 'Catalogs';
    const first = listing[0];
    return (first && library.catalogInfo(first.catalogId)?.name) || 'Browse';
  }

  private section(kind: SectionKind, items: readonly LibraryItem[], title?: string): LauncherSection {
    return { kind, title, entries: items.map((item) => this.entry(kind, item)) };
  }

  private entry(section: SectionKind, item: LibraryItem): LauncherEntry {
    const library = this.#inputs.library();
    const located = section !== 'items' && item.breadcrumb.length > 0;
    return {
      id: entryId(section, item.key),
      item,
      section,
      detail: detailLine(item, library, { now: this.now() }),
      location: located ? item.breadcrumb.join(' › ') : undefined,
      pinned: this.#pinnedSet().has(item.key),
      container: isContainer(item),
    };
  }
}
