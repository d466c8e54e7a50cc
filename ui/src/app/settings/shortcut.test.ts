import { describe, expect, it } from 'vitest';
import { UNUSABLE_KEY, judgeKey, keyName, modifierNeeded, shortcutLabel, type KeyPress } from './shortcut';

const MODIFIER_NEEDED = 'Include Ctrl, Alt or the Windows key so normal typing isn’t affected.';

function press(key: string, code: string, held: Partial<KeyPress> = {}): KeyPress {
  return { key, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...held };
}

describe('judgeKey', () => {
  const cases: [string, KeyPress, ReturnType<typeof judgeKey>][] = [
    ['Ctrl alone keeps waiting', press('Control', 'ControlLeft', { ctrlKey: true }), { kind: 'pending' }],
    ['AltGraph alone keeps waiting', press('AltGraph', 'AltRight', { altKey: true, ctrlKey: true }), { kind: 'pending' }],
    ['Ctrl+K', press('k', 'KeyK', { ctrlKey: true }), { kind: 'done', accelerator: 'CmdOrCtrl+K' }],
    [
      'every modifier in the fixed order',
      press('K', 'KeyK', { shiftKey: true, altKey: true, metaKey: true, ctrlKey: true }),
      { kind: 'done', accelerator: 'CmdOrCtrl+Super+Alt+Shift+K' },
    ],
    ['the position counts, not the character', press('z', 'KeyY', { altKey: true }), { kind: 'done', accelerator: 'Alt+Y' }],
    ['Win+Space', press(' ', 'Space', { metaKey: true }), { kind: 'done', accelerator: 'Super+Space' }],
    ['Alt+F24', press('F24', 'F24', { altKey: true }), { kind: 'done', accelerator: 'Alt+F24' }],
    ['Alt+Digit0', press(')', 'Digit0', { altKey: true, shiftKey: true }), { kind: 'done', accelerator: 'Alt+Shift+0' }],
    ['Shift+K needs a command key', press('K', 'KeyK', { shiftKey: true }), { kind: 'invalid', message: MODIFIER_NEEDED }],
    ['Ctrl+Tab is unusable', press('Tab', 'Tab', { ctrlKey: true }), { kind: 'invalid', message: UNUSABLE_KEY }],
    ['a keypad key is unusable', press('1', 'Numpad1', { ctrlKey: true }), { kind: 'invalid', message: UNUSABLE_KEY }],
    ['F25 is unusable', press('F25', 'F25', { ctrlKey: true }), { kind: 'invalid', message: UNUSABLE_KEY }],
    ['Escape cancels', press('Escape', 'Escape'), { kind: 'cancel' }],
    ['Shift+Escape cancels', press('Escape', 'Escape', { shiftKey: true }), { kind: 'cancel' }],
    ['Ctrl+Escape is unusable', press('Escape', 'Escape', { ctrlKey: true }), { kind: 'invalid', message: UNUSABLE_KEY }],
  ];
  it.each(cases)('%s', (_name, key, expected) => {
    expect(judgeKey(key)).toEqual(expected);
  });

  it('names the Super key on Linux, and only there', () => {
    const shiftK = press('K', 'KeyK', { shiftKey: true });
    const superMessage = 'Include Ctrl, Alt or the Super key so normal typing isn’t affected.';
    expect(judgeKey(shiftK, 'linux')).toEqual({ kind: 'invalid', message: superMessage });
    expect(modifierNeeded('linux')).toBe(superMessage);
    for (const platform of ['windows', 'browser', undefined]) expect(modifierNeeded(platform)).toBe(MODIFIER_NEEDED);
    // The saved accelerator is the same on every platform.
    expect(judgeKey(press(' ', 'Space', { metaKey: true }), 'linux')).toEqual({ kind: 'done', accelerator: 'Super+Space' });
  });
});

describe('keyName', () => {
  it.each([
    ['KeyA', 'A'],
    ['Digit9', '9'],
    ['F1', 'F1'],
    ['PageDown', 'PageDown'],
    ['F0', undefined],
    ['KeyAB', undefined],
    ['Backspace', undefined],
  ])('%s gives %s', (code, name) => {
    expect(keyName(code)).toBe(name);
  });
});

describe('shortcutLabel', () => {
  it.each([
    ['CmdOrCtrl+Shift+K', 'Ctrl+Shift+K'],
    ['Super+Space', 'Win+Space'],
    ['commandorcontrol+option+k', 'Ctrl+Alt+K'],
    ['Command+Meta+control', 'Win+Win+Ctrl'],
    ['Alt+PageUp', 'Alt+PageUp'],
    ['Alt+', 'Alt+'],
  ])('%s reads %s', (shortcut, label) => {
    expect(shortcutLabel(shortcut)).toBe(label);
  });

  it.each([
    ['Super+Space', 'Super+Space'],
    ['super+k', 'Super+K'],
    ['Command+Meta+control', 'Super+Super+Ctrl'],
    ['CmdOrCtrl+Shift+K', 'Ctrl+Shift+K'],
    ['Alt+K', 'Alt+K'],
  ])('on Linux %s reads %s', (shortcut, label) => {
    expect(shortcutLabel(shortcut, 'linux')).toBe(label);
  });
});
