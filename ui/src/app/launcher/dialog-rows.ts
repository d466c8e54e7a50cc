import type { DialogView } from '../actions/plan';
import type { KeyHint } from './entry-rules';

export interface DialogRow {
  cells: string[];
  /** What using the row inserts or copies. */
  value: string;
}

export function dialogRows(content: DialogView): DialogRow[] {
  switch (content.format) {
    case 'text':
      return [{ cells: [content.text], value: content.text }];
    case 'pairs':
      return content.pairs.map((pair) => ({ cells: [pair.key, pair.value], value: pair.value }));
    case 'table':
      return content.rows.map((cells) => ({ cells, value: cells.join('\t') }));
  }
}

export type DialogKeyResult =
  | { type: 'select'; index: number }
  | { type: 'use'; alternate: boolean }
  | { type: 'close' }
  | { type: 'none' };

/** The dialog's keys: arrows wrap through the rows, Enter uses the selected row. */
export function dialogKey(key: string, shift: boolean, selected: number, rowCount: number): DialogKeyResult {
  switch (key) {
    case 'ArrowDown':
      return { type: 'select', index: rowCount === 0 ? 0 : (selected + 1) % rowCount };
    case 'ArrowUp':
      return { type: 'select', index: rowCount === 0 ? 0 : (selected - 1 + rowCount) % rowCount };
    case 'Enter':
      return { type: 'use', alternate: shift };
    case 'Escape':
    case 'ArrowLeft':
    case 'Backspace':
      return { type: 'close' };
    default:
      return { type: 'none' };
  }
}

/** The dialog's footer: moving only with more than one row, copying on Shift only when Enter inserts. */
export function dialogHints(rowCount: number, canInsert: boolean): KeyHint[] {
  const hints: KeyHint[] = [];
  if (rowCount > 1) hints.push({ keys: ['↑', '↓'], word: 'move' });
  hints.push({ keys: ['⏎'], word: canInsert ? 'insert' : 'copy' });
  if (canInsert) hints.push({ keys: ['⇧⏎'], word: 'copy' });
  hints.push({ keys: ['esc'], word: 'back', end: true });
  return hints;
}
