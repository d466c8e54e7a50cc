import { describe, expect, it } from 'vitest';
import { folder, insertNode } from '../catalog/test-fixtures';
import type { Library } from '../library/library';
import { assignIds, entryId, enterHint, launcherHints, type LauncherEntry } from './entry-rules';
import { isWithin, LauncherViewModel } from './launcher-view-model';
import { action, keys, library, source, toolsLibrary, viewModel } from './test-library';

const sectionsOf = (vm: ReturnType<typeof viewModel>['vm']) =>
  vm.sections().map((section) => [section.kind, section.title, section.entries.map((entry) => entry.item.key)]);

function chain(depth: number): Library {
  const nodes = Array.from({ length: depth }, (_, i) => folder(`n${i}`, i === 0 ? null : `n${i - 1}`));
  return library(source('c', nodes));
}

describe('top-level sections', () => {
  it('lists only the items, untitled, when nothing is pinned or recent', () => {
    const { vm } = viewModel();
    expect(sectionsOf(vm)).toEqual([['items', undefined, ['c/hr', 'c/hello', 'c/copy1']]]);
    expect(vm.entries()[0]).toMatchObject({ id: 'kivo-items-c_hr', detail: '2 items', container: true, location: undefined });
  });

  it('puts pins first, then recent items without pins, catalogs or vanished keys, at most five', () => {
    const recent = ['c/hello', 'gone', 'c/leave', 'c/deep', 'c/hr', 'c/copy1', 'c/sub'];
    const { vm } = viewModel(toolsLibrary(), ['c/hello', 'missing'], recent);
    expect(sectionsOf(vm)).toEqual([
      ['pinned', 'Pinned', ['c/hello']],
      ['recent', 'Recent', ['c/leave', 'c/deep', 'c/hr', 'c/copy1', 'c/sub']],
      ['items', 'Tools', ['c/hr', 'c/hello', 'c/copy1']],
    ]);
    const deep = vm.entries().find((entry) => entry.item.key === 'c/deep')!;
    expect(deep).toMatchObject({ id: 'kivo-recent-c_deep', location: 'HR › Sub', detail: 'Deep text', pinned: false });
    expect(vm.entries().filter((entry) => entry.pinned).map((entry) => entry.id)).toEqual(['kivo-pinned-c_hello', 'kivo-items-c_hello']);
  });

  it('titles the items "Catalogs" with several catalogs and never lists a catalog as recent', () => {
    const lib = library(source('a', [insertNode('x', 'X')]), source('b', [folder('f')], { info: { name: 'B' } }));
    const { vm } = viewModel(lib, [], ['a', 'a/x']);
    expect(sectionsOf(vm)).toEqual([
      ['recent', 'Recent', ['a/x']],
      ['items', 'Catalogs', ['a', 'b']],
    ]);
    expect(vm.entries()[0]!.location).toBe('Tools');
  });

  it('follows new pins and recent uses at once', () => {
    const { vm, inputs } = viewModel();
    inputs.pinned.set(['c/copy1']);
    expect(sectionsOf(vm)[0]).toEqual(['pinned', 'Pinned', ['c/copy1']]);
    inputs.recent.set(['c/copy1']);
    expect(sectionsOf(vm).map(([kind]) => kind)).toEqual(['pinned', 'items']);
  });
});

describe('searching', () => {
  it('a blank query is no search', () => {
    const { vm } = viewModel();
    vm.setQuery('   ');
    expect([vm.searching(), sectionsOf(vm)[0]![0]]).toEqual([false, 'items']);
  });

  it('lists untitled results with their location at the top level', () => {
    const { vm } = viewModel();
    vm.setQuery('deep');
    expect(sectionsOf(vm)).toEqual([['results', undefined, ['c/deep']]]);
    expect(vm.entries()[0]).toMatchObject({ id: 'kivo-results-c_deep', location: 'HR › Sub' });
  });

  it('inside a folder keeps only results within it and titles them', () => {
    const { vm } = viewModel();
    vm.open('c/hr');
    vm.setQuery('deep');
    expect(sectionsOf(vm)).toEqual([['results', 'Results in HR', ['c/deep']]]);
    vm.setQuery('hello');
    expect(vm.entries()).toEqual([]);
  });

  it('ranks a pinned item above an equal match, and a recent one by its position', () => {
    const lib = library(source('c', [insertNode('a', 'x', { label: 'Note one' }), insertNode('b', 'x', { label: 'Note two', order: 1 })]));
    const { vm, inputs } = viewModel(lib);
    vm.setQuery('note');
    const plain = keys(vm);
    inputs.pinned.set([plain[1]!]);
    expect(keys(vm)[0]).toBe(plain[1]);
    const boost = vm.boost();
    inputs.recent.set(Array.from({ length: 22 }, (_, i) => `k${i}`));
    const recentBoost = vm.boost();
    expect([boost(plain[1]!), recentBoost('k0'), recentBoost('k5'), recentBoost('k20'), recentBoost('other')]).toEqual([30, 20, 15, 0, 0]);
  });
});

describe('navigation', () => {
  it('opens a folder, shows its children without locations and goes back', () => {
    const { vm } = viewModel();
    vm.open('c/sub');
    expect([vm.path(), vm.breadcrumb().map((item) => item.label), keys(vm)]).toEqual([['c/hr', 'c/sub'], ['HR', 'Sub'], ['c/deep']]);
    expect(vm.entries()[0]!.location).toBeUndefined();
    vm.goTo(1);
    expect(vm.path()).toEqual(['c/hr']);
    expect(vm.up()).toBe(true);
    expect(vm.selectedIndex()).toBe(0);
    expect(vm.up()).toBe(false);
  });

  it('up selects the first row when the folder left is beyond the listed rows', () => {
    const many = Array.from({ length: 501 }, (_, i) => folder(`f${String(i).padStart(3, '0')}`, null, { order: i }));
    const { vm } = viewModel(library(source('c', many)));
    vm.open('c/f500');
    vm.up();
    expect([vm.entries().length, vm.selectedIndex()]).toEqual([500, 0]);
  });

  it('puts only the 64 nearest levels of a deep item into the path', () => {
    const { vm } = viewModel(chain(70));
    vm.open('c/n69');
    expect([vm.path().length, vm.path()[0], vm.path().at(-1)]).toEqual([64, 'c/n6', 'c/n69']);
  });

  it('keeps the path up to the first key a new library no longer holds', () => {
    const { vm, inputs } = viewModel();
    vm.open('c/sub');
    inputs.library.set(library(source('c', [folder('hr', null, { label: 'HR' }), insertNode('leave', 'L', { parentId: 'hr' })])));
    expect([vm.path(), keys(vm)]).toEqual([['c/hr'], ['c/leave']]);
    inputs.library.set(library(source('c', [])));
    expect([vm.path(), vm.entries()]).toEqual([[], []]);
  });

  it('never opens an action as a container', () => {
    const lib = library(source('c', [insertNode('a', 'x'), insertNode('child', 'y', { parentId: 'a' })]));
    const { vm } = viewModel(lib);
    expect(vm.activate(vm.selected())).toMatchObject({ type: 'activate' });
    expect(vm.path()).toEqual([]);
  });

  it('isWithin walks parents only', () => {
    const lib = toolsLibrary();
    expect([isWithin(lib, lib.item('c/deep')!, 'c/hr'), isWithin(lib, lib.item('c/hr')!, 'c/hr'), isWithin(lib, lib.item('c/hello')!, 'c/hr')]).toEqual([true, false, false]);
  });
});

describe('selection', () => {
  it('is clamped when read: a shrinking list selects its last row, an empty one nothing', () => {
    const { vm, inputs } = viewModel();
    vm.select(2);
    inputs.library.set(library(source('c', [insertNode('a', 'x'), insertNode('b', 'y', { order: 1 })])));
    expect(vm.selected()?.item.key).toBe('c/b');
    inputs.library.set(library(source('c', [insertNode('z', 'x'), insertNode('y', 'y', { order: 1 }), insertNode('x', 'x', { order: 2 })])));
    expect(vm.selected()?.item.key).toBe('c/x');
    inputs.library.set(library());
    expect([vm.selectedIndex(), vm.selected()]).toEqual([-1, undefined]);
    vm.move(1);
    expect(vm.rawIndex()).toBe(2);
  });

  it('reset returns to the top level with an empty query, the first row and a fresh time', () => {
    let now = 5;
    const { inputs } = viewModel();
    const vm = new LauncherViewModel(inputs, () => now);
    vm.open('c/hr');
    vm.setQuery('x');
    vm.select(1);
    now = 9;
    vm.reset();
    expect([vm.path(), vm.query(), vm.rawIndex(), vm.now()]).toEqual([[], '', 0, 9]);
  });
});

describe('row ids', () => {
  it('replace characters outside letters, digits, "_" and "-"', () => {
    expect(entryId('pinned', 'hr/leave')).toBe('kivo-pinned-hr_leave');
  });

  it('take a numbered suffix only when two would collide', () => {
    const lib = library(source('a', [insertNode('b_c', 'x')]), source('a_b', [insertNode('c', 'y')]));
    const entries = ['a/b_c', 'a_b/c', 'a/b_c'].map((key, i) => ({ id: entryId(i < 2 ? 'items' : 'recent', key), item: lib.item(key)! }));
    assignIds([{ kind: 'items', entries: entries as LauncherEntry[] }]);
    expect(entries.map((entry) => entry.id)).toEqual(['kivo-items-a_b_c', 'kivo-items-a_b_c-2', 'kivo-recent-a_b_c']);
  });
});

describe('hints', () => {
  const entryFor = (node: object, container = false) =>
    ({ container, item: { kind: container ? 'folder' : 'action', node } }) as unknown as LauncherEntry;
  const resolve = (then: string) => entryFor({ kind: 'action', action: { type: 'resolveValue', then } });
  const simple = (type: string) => entryFor({ kind: 'action', action: { type } });

  const enterCases: [string, LauncherEntry | undefined, boolean, string][] = [
    ['nothing selected', undefined, true, 'open'],
    ['a container', entryFor({ kind: 'folder' }, true), true, 'open'],
    ['insertText with a target', simple('insertText'), true, 'insert'],
    ['insertText without a target', simple('insertText'), false, 'copy'],
    ['resolveValue then insert with a target', resolve('insert'), true, 'insert'],
    ['resolveValue then insert without a target', resolve('insert'), false, 'copy'],
    ['resolveValue then show', resolve('show'), false, 'show'],
    ['resolveValue then copy', resolve('copy'), true, 'copy'],
    ['copyText', simple('copyText'), true, 'copy'],
    ['openUrl', simple('openUrl'), true, 'open'],
    ['openDocument', simple('openDocument'), true, 'open'],
    ['showDialog', simple('showDialog'), true, 'show'],
    ['an unsupported item', entryFor({ kind: 'unsupported' }), true, 'select'],
  ];
  for (const [name, entry, hasTarget, word] of enterCases) {
    it(`Enter reads "${word}" for ${name}`, () => expect(enterHint(entry, hasTarget)).toBe(word));
  }

  it('show back in a folder, copy only with a target and not for containers, and clear or close', () => {
    const words = (hints: ReturnType<typeof launcherHints>) => hints.map((hint) => `${hint.keys.join('')} ${hint.word}`);
    expect(words(launcherHints({ selected: simple('insertText'), hasTarget: true, inFolder: true, queryEmpty: false }))).toEqual([
      '↑↓ move', '⏎ insert', '← back', '⇧⏎ copy', 'esc clear',
    ]);
    expect(words(launcherHints({ selected: entryFor({}, true), hasTarget: true, inFolder: false, queryEmpty: true }))).toEqual([
      '↑↓ move', '⏎→ open', 'esc close',
    ]);
    expect(words(launcherHints({ selected: undefined, hasTarget: false, inFolder: false, queryEmpty: true }))).toEqual([
      '↑↓ move', '⏎ open', 'esc close',
    ]);
    expect(words(launcherHints({ selected: undefined, hasTarget: true, inFolder: false, queryEmpty: true }))).toContain('⇧⏎ copy');
  });
});

describe('item icons', () => {
  it('follow the kind and the action type', async () => {
    const { itemIcon } = await import('./entry-rules');
    const lib = library(
      source('a', [folder('f'), action('u', null, 1, { type: 'openUrl', url: 'https://x.test' }), action('r', null, 2, { type: 'resolveValue', template: 'x', then: 'show' })]),
      source('b', []),
    );
    expect(['a', 'a/f', 'a/u', 'a/r'].map((key) => itemIcon(lib.item(key)!))).toEqual(['book', 'folder', 'link', 'refresh']);
    expect(itemIcon({ kind: 'unsupported', node: { kind: 'unsupported' } } as never)).toBe('alert');
  });
});
