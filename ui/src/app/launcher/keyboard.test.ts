import { describe, expect, it } from 'vitest';
import type { LauncherKey, LauncherKeyResult } from './launcher-view-model';
import { folder } from '../catalog/test-fixtures';
import { keys, library, source, viewModel } from './test-library';

interface Setup {
  query?: string;
  open?: string;
  select?: number;
}

interface Expected {
  answer: LauncherKeyResult['type'];
  selected?: number;
  path?: string[];
  query?: string;
  activated?: string;
  alternate?: boolean;
  pinned?: string;
}

type Case = [name: string, setup: Setup, key: Partial<LauncherKey> & { key: string }, expected: Expected];

// Top level rows: c/hr (folder), c/hello (insert), c/copy1 (copy). Inside c/hr: c/leave, c/sub.
const cases: Case[] = [
  ['ArrowDown moves down', {}, { key: 'ArrowDown' }, { answer: 'handled', selected: 1 }],
  ['ArrowDown wraps from the last row to the first', { select: 2 }, { key: 'ArrowDown' }, { answer: 'handled', selected: 0 }],
  ['ArrowUp wraps from the first row to the last', {}, { key: 'ArrowUp' }, { answer: 'handled', selected: 2 }],
  ['Tab moves down, wrapping', { select: 2 }, { key: 'Tab' }, { answer: 'handled', selected: 0 }],
  ['Shift+Tab moves up, wrapping', {}, { key: 'Tab', shift: true }, { answer: 'handled', selected: 2 }],
  ['PageDown stops at the last row', {}, { key: 'PageDown' }, { answer: 'handled', selected: 2 }],
  ['PageUp stops at the first row', {}, { key: 'PageUp' }, { answer: 'handled', selected: 0 }],
  ['Home with an empty query selects the first row', { select: 2 }, { key: 'Home' }, { answer: 'handled', selected: 0 }],
  ['End with an empty query selects the last row', {}, { key: 'End' }, { answer: 'handled', selected: 2 }],
  ['Home with a query moves the caret', { query: 'he' }, { key: 'Home' }, { answer: 'none' }],
  ['End with a blank query moves the caret', { query: '  ' }, { key: 'End' }, { answer: 'none' }],
  ['Enter opens a container', {}, { key: 'Enter' }, { answer: 'handled', path: ['c/hr'], selected: 0 }],
  ['Enter hands an action on', { select: 1 }, { key: 'Enter' }, { answer: 'activate', activated: 'c/hello', alternate: false }],
  ['Shift+Enter hands an action on as the alternate', { select: 1 }, { key: 'Enter', shift: true }, { answer: 'activate', activated: 'c/hello', alternate: true }],
  ['Enter with nothing selected', { query: 'zzzzqqq' }, { key: 'Enter' }, { answer: 'none' }],
  ['ArrowRight opens a container with the caret at the end', {}, { key: 'ArrowRight', caretAtEnd: true }, { answer: 'handled', path: ['c/hr'] }],
  ['ArrowRight with the caret inside the text moves the caret', { query: 'hr' }, { key: 'ArrowRight', caretAtEnd: false }, { answer: 'none', query: 'hr' }],
  ['ArrowRight on an action moves the caret', { select: 1 }, { key: 'ArrowRight', caretAtEnd: true }, { answer: 'none', path: [] }],
  ['ArrowLeft in a folder goes up and selects the folder left', { open: 'c/sub' }, { key: 'ArrowLeft' }, { answer: 'handled', path: ['c/hr'], selected: 1 }],
  ['ArrowLeft at the top level moves the caret', {}, { key: 'ArrowLeft' }, { answer: 'none' }],
  ['ArrowLeft with a blank query in a folder moves the caret', { open: 'c/hr', query: ' ' }, { key: 'ArrowLeft' }, { answer: 'none', path: ['c/hr'] }],
  ['Backspace on an empty query in a folder goes up', { open: 'c/hr' }, { key: 'Backspace' }, { answer: 'handled', path: [], selected: 0 }],
  ['Ctrl+Backspace edits normally', { open: 'c/hr' }, { key: 'Backspace', ctrl: true }, { answer: 'none', path: ['c/hr'] }],
  ['Meta+Backspace edits normally', { open: 'c/hr' }, { key: 'Backspace', meta: true }, { answer: 'none', path: ['c/hr'] }],
  ['Backspace with a query edits normally', { open: 'c/hr', query: 'l' }, { key: 'Backspace' }, { answer: 'none', path: ['c/hr'] }],
  ['Escape with a query clears it and selects the first row', { query: 'e', select: 1 }, { key: 'Escape' }, { answer: 'handled', query: '', selected: 0 }],
  ['Escape with a blank query clears it first', { query: '   ' }, { key: 'Escape' }, { answer: 'handled', query: '' }],
  ['Escape with an empty query closes', {}, { key: 'Escape' }, { answer: 'close' }],
  ['Ctrl+P toggles the pin of the selected item', { select: 1 }, { key: 'p', ctrl: true }, { answer: 'togglePin', pinned: 'c/hello' }],
  ['Meta+Shift+P toggles the pin too', { select: 2 }, { key: 'P', meta: true, shift: true }, { answer: 'togglePin', pinned: 'c/copy1' }],
  ['P without Ctrl or Meta is typing', { select: 1 }, { key: 'p' }, { answer: 'none' }],
  ['Ctrl+P with nothing selected is typing', { query: 'zzzzqqq' }, { key: 'p', ctrl: true }, { answer: 'none' }],
  ['any other key is typing', {}, { key: 'a' }, { answer: 'none' }],
  ['a composition in progress answers none for every key', {}, { key: 'Escape', composing: true }, { answer: 'none' }],
  ['a composition in progress leaves Enter alone', { select: 1 }, { key: 'Enter', composing: true }, { answer: 'none' }],
];

function press(key: Partial<LauncherKey> & { key: string }): LauncherKey {
  return { shift: false, ctrl: false, meta: false, composing: false, caretAtEnd: true, ...key };
}

describe('the keyboard model', () => {
  for (const [name, setup, key, expected] of cases) {
    it(name, () => {
      const { vm } = viewModel();
      if (setup.open) vm.open(setup.open);
      if (setup.query !== undefined) vm.setQuery(setup.query);
      if (setup.select !== undefined) vm.select(setup.select);
      const answer = vm.handleKey(press(key));
      expect(answer.type).toBe(expected.answer);
      if (expected.selected !== undefined) expect(vm.selectedIndex()).toBe(expected.selected);
      if (expected.path) expect(vm.path()).toEqual(expected.path);
      if (expected.query !== undefined) expect(vm.query()).toBe(expected.query);
      if (answer.type === 'activate') {
        expect([answer.entry.item.key, answer.alternate]).toEqual([expected.activated, expected.alternate]);
      }
      if (answer.type === 'togglePin') expect(answer.item.key).toBe(expected.pinned);
    });
  }

  it('never pins a catalog item', () => {
    const { vm } = viewModel(twoCatalogs());
    expect(vm.selected()?.item.kind).toBe('catalog');
    expect(vm.handleKey(press({ key: 'p', ctrl: true }))).toEqual({ type: 'none' });
  });

  it('opening a container by key clears the query', () => {
    const { vm } = viewModel();
    vm.setQuery('hr');
    expect(vm.selected()?.item.key).toBe('c/hr');
    vm.handleKey(press({ key: 'Enter' }));
    expect([vm.path(), vm.query(), keys(vm)]).toEqual([['c/hr'], '', ['c/leave', 'c/sub']]);
  });
});

function twoCatalogs() {
  return library(source('a', [folder('f')]), source('b', [folder('g')], { info: { name: 'B' } }));
}
