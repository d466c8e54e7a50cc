import type { LibraryItem } from '../library/library';

export type SectionKind = 'results' | 'pinned' | 'recent' | 'items';

export interface LauncherEntry {
  id: string;
  item: LibraryItem;
  section: SectionKind;
  detail: string;
  location?: string;
  pinned: boolean;
  container: boolean;
}

export interface LauncherSection {
  kind: SectionKind;
  title?: string;
  entries: LauncherEntry[];
}

export function isContainer(item: LibraryItem): boolean {
  return item.kind === 'folder' || item.kind === 'catalog';
}

/** The row id of an entry: section and key, with characters an id should not hold replaced. */
export function entryId(section: SectionKind, key: string): string {
  return `kivo-${section}-${key.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}

/**
 * Gives each entry its row id; two keys may write the same id ("a/b_c" and "a_b/c"), and the
 * later one then takes the first free numbered suffix, so every row keeps a distinct id.
 */
export function assignIds(sections: readonly LauncherSection[]): void {
  const used = new Set<string>();
  for (const entry of sections.flatMap((section) => section.entries)) {
    let id = entry.id;
    for (let n = 2; used.has(id); n++) id = `${entry.id}-${n}`;
    used.add(id);
    entry.id = id;
  }
}

/** The line icon of an item; also used where the item has no icon text of its own. */
export function itemIcon(item: LibraryItem): string {
  if (item.kind === 'catalog') return 'book';
  if (item.kind === 'folder') return 'folder';
  const node = item.node;
  if (!node || node.kind !== 'action') return 'alert';
  const icons = {
    insertText: 'insert',
    copyText: 'copy',
    openUrl: 'link',
    showDialog: 'info',
    openDocument: 'document',
    resolveValue: 'refresh',
  } as const;
  return icons[node.action.type];
}

/** The word after "⏎" in the hints bar. */
export function enterHint(entry: LauncherEntry | undefined, hasTarget: boolean): string {
  if (!entry || entry.container) return 'open';
  const node = entry.item.node;
  if (!node || node.kind !== 'action') return 'select';
  const action = node.action;
  switch (action.type) {
    case 'insertText':
      return hasTarget ? 'insert' : 'copy';
    case 'resolveValue':
      if (action.then === 'insert' && hasTarget) return 'insert';
      return action.then === 'show' ? 'show' : 'copy';
    case 'copyText':
      return 'copy';
    case 'openUrl':
    case 'openDocument':
      return 'open';
    case 'showDialog':
      return 'show';
  }
}

export interface KeyHint {
  keys: string[];
  word: string;
  end?: boolean;
}

export interface HintInputs {
  selected: LauncherEntry | undefined;
  hasTarget: boolean;
  inFolder: boolean;
  queryEmpty: boolean;
}

/** The hints bar, left to right; the last one sits at the right end. */
export function launcherHints({ selected, hasTarget, inFolder, queryEmpty }: HintInputs): KeyHint[] {
  const hints: KeyHint[] = [{ keys: ['↑', '↓'], word: 'move' }];
  if (selected?.container) hints.push({ keys: ['⏎', '→'], word: 'open' });
  else hints.push({ keys: ['⏎'], word: enterHint(selected, hasTarget) });
  if (inFolder) hints.push({ keys: ['←'], word: 'back' });
  if (hasTarget && !selected?.container) hints.push({ keys: ['⇧⏎'], word: 'copy' });
  hints.push({ keys: ['esc'], word: queryEmpty ? 'close' : 'clear', end: true });
  return hints;
}
