export const DEFAULT_SHORTCUT = 'Alt+K';

export const UNUSABLE_KEY = 'That key can’t be used in a shortcut.';

/** Linux calls the key Super, as its desktops name it; elsewhere (and in the preview) the Windows key. */
function onLinux(platform: string | undefined): boolean {
  return platform === 'linux';
}

/** The refusal of a shortcut without a command key, naming the key as the platform does. */
export function modifierNeeded(platform?: string): string {
  const key = onLinux(platform) ? 'Super' : 'Windows';
  return `Include Ctrl, Alt or the ${key} key so normal typing isn’t affected.`;
}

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

export function judgeKey(press: KeyPress, platform?: string): RecordedKey {
  const commandHeld = press.ctrlKey || press.metaKey || press.altKey;
  if (press.key === 'Escape' && !commandHeld) return { kind: 'cancel' };
  if (modifierKeys.has(press.key)) return { kind: 'pending' };
  const name = keyName(press.code);
  if (name === undefined) return { kind: 'invalid', message: UNUSABLE_KEY };
  if (!commandHeld) return { kind: 'invalid', message: modifierNeeded(platform) };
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

const superParts = new Set(['cmd', 'command', 'super', 'meta']);

/** How a saved shortcut reads on screen: CmdOrCtrl+Shift+K reads Ctrl+Shift+K; Super+Space reads Super+Space on Linux. */
export function shortcutLabel(shortcut: string, platform?: string): string {
  const label = (part: string): string => {
    const lower = part.toLowerCase();
    if (onLinux(platform) && superParts.has(lower)) return 'Super';
    return partLabels[lower] ?? (part.length === 1 ? part.toUpperCase() : part);
  };
  return shortcut.split('+').map(label).join('+');
}
