export const DEFAULT_SHORTCUT = 'Alt+K';

export const UNUSABLE_KEY = 'That key can’t be used in a shortcut.';
export const MODIFIER_NEEDED = 'Include Ctrl, Alt or the Windows key so normal typing isn’t affected.';

/** One key press seen by the recorder. */
export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

export type RecordedKey =
  | { kind: 'cancel' }
  | { kind: 'pending' }
  | { kind: 'invalid'; message: string }
  | { kind: 'done'; accelerator: string };

const modifierKeys = new Set(['Control', 'Meta', 'Alt', 'Shift', 'OS', 'AltGraph', 'Hyper', 'Super']);

const keptCodes = new Set([
  'Space', 'Enter', 'Backquote', 'Minus', 'Equal', 'BracketLeft', 'BracketRight', 'Backslash', 'Semicolon',
  'Quote', 'Comma', 'Period', 'Slash', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End',
  'PageUp', 'PageDown', 'Insert', 'Delete',
]);

/** The accelerator name of a physical key, by its position rather than the layout's character. */
export function keyName(code: string): string | undefined {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2];
  const functionKey = /^F([1-9]|1[0-9]|2[0-4])$/.test(code);
  return functionKey || keptCodes.has(code) ? code : undefined;
}

export function judgeKey(press: KeyPress): RecordedKey {
  const commandHeld = press.ctrlKey || press.metaKey || press.altKey;
  if (press.key === 'Escape' && !commandHeld) return { kind: 'cancel' };
  if (modifierKeys.has(press.key)) return { kind: 'pending' };
  const name = keyName(press.code);
  if (name === undefined) return { kind: 'invalid', message: UNUSABLE_KEY };
  if (!commandHeld) return { kind: 'invalid', message: MODIFIER_NEEDED };
  const held: [boolean, string][] = [
    [press.ctrlKey, 'CmdOrCtrl'],
    [press.metaKey, 'Super'],
    [press.altKey, 'Alt'],
    [press.shiftKey, 'Shift'],
  ];
  const parts = held.filter(([down]) => down).map(([, part]) => part);
  return { kind: 'done', accelerator: [...parts, name].join('+') };
}

const partLabels: Readonly<Record<string, string>> = {
  cmdorctrl: 'Ctrl',
  commandorcontrol: 'Ctrl',
  cmd: 'Win',
  command: 'Win',
  super: 'Win',
  meta: 'Win',
  ctrl: 'Ctrl',
  control: 'Ctrl',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
  space: 'Space',
};

/** How a saved shortcut reads on screen: CmdOrCtrl+Shift+K reads Ctrl+Shift+K. */
export function shortcutLabel(shortcut: string): string {
  return shortcut
    .split('+')
    .map((part) => partLabels[part.toLowerCase()] ?? (part.length === 1 ? part.toUpperCase() : part))
    .join('+');
}
