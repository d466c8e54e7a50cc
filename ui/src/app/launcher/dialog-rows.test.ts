import { describe, expect, it } from 'vitest';
import { dialogHints, dialogKey, dialogRows } from './dialog-rows';

describe('dialog rows', () => {
  it('a text is one row that hands on the text', () => {
    expect(dialogRows({ format: 'text', text: 'a\nb' })).toEqual([{ cells: ['a\nb'], value: 'a\nb' }]);
  });

  it('pairs hand on their value, table rows their cells joined by TAB', () => {
    expect(dialogRows({ format: 'pairs', pairs: [{ key: 'Name', value: 'Ana' }] })).toEqual([{ cells: ['Name', 'Ana'], value: 'Ana' }]);
    expect(dialogRows({ format: 'table', columns: ['a', 'b', 'c'], rows: [['1', '', '3']] })).toEqual([
      { cells: ['1', '', '3'], value: '1\t\t3' },
    ]);
  });
});

describe('dialog keys', () => {
  const cases: [string, boolean, number, number, ReturnType<typeof dialogKey>][] = [
    ['ArrowDown', false, 0, 3, { type: 'select', index: 1 }],
    ['ArrowDown', false, 2, 3, { type: 'select', index: 0 }],
    ['ArrowDown', false, 0, 1, { type: 'select', index: 0 }],
    ['ArrowUp', false, 0, 3, { type: 'select', index: 2 }],
    ['ArrowUp', false, 0, 0, { type: 'select', index: 0 }],
    ['Enter', false, 1, 3, { type: 'use', alternate: false }],
    ['Enter', true, 1, 3, { type: 'use', alternate: true }],
    ['Escape', false, 0, 3, { type: 'close' }],
    ['ArrowLeft', false, 0, 3, { type: 'close' }],
    ['Backspace', false, 0, 3, { type: 'close' }],
    ['a', false, 0, 3, { type: 'none' }],
  ];
  for (const [key, shift, selected, rows, expected] of cases) {
    it(`${shift ? 'Shift+' : ''}${key} on row ${selected} of ${rows}`, () => expect(dialogKey(key, shift, selected, rows)).toEqual(expected));
  }
});

describe('dialog hints', () => {
  const words = (rows: number, canInsert: boolean) => dialogHints(rows, canInsert).map((hint) => `${hint.keys.join('')} ${hint.word}`);

  it('show moving only with several rows, and copy on Shift only when Enter inserts', () => {
    expect(words(2, true)).toEqual(['↑↓ move', '⏎ insert', '⇧⏎ copy', 'esc back']);
    expect(words(1, false)).toEqual(['⏎ copy', 'esc back']);
  });
});
