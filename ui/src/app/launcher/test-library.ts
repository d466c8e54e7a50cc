// Small libraries and a view model over writable inputs, for the launcher's tests.
import { signal } from '@angular/core';
import type { AnyNode, CatalogNode } from '../catalog/schemas';
import { folder, insertNode } from '../catalog/test-fixtures';
import { Library, type LibrarySource } from '../library/library';
import { LauncherViewModel } from './launcher-view-model';

export const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function source(catalogId: string, nodes: AnyNode[], extra: Partial<LibrarySource> = {}): LibrarySource {
  return { catalogId, info: { name: 'Tools' }, nodes, records: [], documents: [], ...extra };
}

export function library(...sources: LibrarySource[]): Library {
  return new Library(sources, { compareLabels: byCodeUnits });
}

export function action(id: string, parentId: string | null, order: number, action: object, extra: Partial<CatalogNode> = {}): CatalogNode {
  return { id, parentId, label: id, order, kind: 'action', action, ...extra } as CatalogNode;
}

/**
 * One catalog: folder hr (leave, folder sub with deep), then hello and copy1 at the top level.
 * The top level has three rows.
 */
export function toolsLibrary(): Library {
  return library(
    source('c', [
      folder('hr', null, { label: 'HR', order: 1 }),
      insertNode('leave', 'Leave text', { parentId: 'hr', order: 1, label: 'Leave policy' }),
      folder('sub', 'hr', { label: 'Sub', order: 2 }),
      insertNode('deep', 'Deep text', { parentId: 'sub', label: 'Deep note' }),
      insertNode('hello', 'Hello there', { order: 2, label: 'Hello' }),
      action('copy1', null, 3, { type: 'copyText', text: 'Copied text' }, { label: 'Copy me' }),
    ]),
  );
}

export function viewModel(start: Library = toolsLibrary(), pinned: string[] = [], recent: string[] = []) {
  const inputs = { library: signal(start), pinned: signal<readonly string[]>(pinned), recent: signal<readonly string[]>(recent) };
  return { vm: new LauncherViewModel(inputs, () => 1_000), inputs };
}

export const keys = (vm: LauncherViewModel) => vm.entries().map((entry) => entry.item.key);
