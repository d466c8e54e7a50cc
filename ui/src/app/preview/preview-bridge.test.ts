import { describe, expect, it, vi } from 'vitest';
import type { SettingsPatch } from '../shell/types';
import {
  CANNOT_QUIT,
  DOCUMENT_OFFLINE,
  NO_LOG_FOLDER,
  NO_UPDATES,
  NOT_SIGNED_IN,
  PreviewBridge,
  SHORTCUT_MESSAGE,
  STORAGE_KEY,
  type DemoStorage,
  type PreviewOptions,
} from './preview-bridge';
import { PreviewServer } from './preview-server';

const NOW = Date.parse('2030-06-01T12:00:00Z');
const EVENTS = ['toast:show', 'launcher:hidden', 'launcher:open', 'account:changed', 'settings:changed'];

class MemoryStorage implements DemoStorage {
  readonly items = new Map<string, string>();
  writes = 0;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes += 1;
    this.items.set(key, value);
  }
}

/** A bridge with every event it emits written down as [name, payload]. */
async function watched(options: PreviewOptions = {}) {
  const bridge = new PreviewBridge({ clock: () => NOW, storage: null, clipboard: null, ...options });
  const seen: [string, unknown][] = [];
  for (const event of EVENTS) await bridge.on(event, (payload) => seen.push([event, payload]));
  return { bridge, seen };
}

const toast = (message: string): [string, unknown] => ['toast:show', { message, tone: 'info' }];
const hidden: [string, unknown] = ['launcher:hidden', null];

describe('PreviewBridge commands', () => {
  const status = { configured: false, managed: false, available: false, version: null };
  const cases: { name: string; run: (b: PreviewBridge) => Promise<unknown>; answer?: unknown; events: [string, unknown][] }[] = [
    {
      name: 'app_info',
      run: (b) => b.appInfo(),
      answer: {
        version: '0.1.0', platform: 'browser', debug: true, adminUrl: 'http://localhost:4200', updaterConfigured: false,
        shortcutError: null, configError: null, mode: 'launcher', launcherVisible: false, hasTarget: false,
      },
      events: [],
    },
    { name: 'launcher_ready', run: (b) => b.launcherReady(), answer: null, events: [] },
    { name: 'launcher_dismiss', run: (b) => b.dismiss(), events: [hidden] },
    { name: 'show_settings', run: (b) => b.showSettings(), events: [['launcher:open', { mode: 'settings', hasTarget: false }]] },
    {
      name: 'insert_text',
      run: (b) => b.insertText('Hello'),
      answer: { result: 'inserted', method: 'paste', clipboardPreserved: true },
      events: [toast('Demo: would insert “Hello”'), hidden],
    },
    { name: 'copy_text', run: (b) => b.copyText('PN-1'), events: [toast('Copied to the clipboard.'), hidden] },
    { name: 'open_url', run: (b) => b.openUrl('https://a.example/x'), events: [toast('Demo: would open https://a.example/x'), hidden] },
    {
      name: 'open_document',
      run: (b) => b.openDocument('cat', 'doc-1', 'sheet.pdf', 'a'.repeat(64)),
      events: [toast('Demo: would open sheet.pdf'), hidden],
    },
    {
      name: 'account_status',
      run: (b) => b.accountStatus(),
      answer: { signedIn: true, uid: 'demo-user', email: expect.stringContaining('@'), deviceId: 'demo-device' },
      events: [],
    },
    { name: 'accessibility_status', run: (b) => b.accessibilityStatus(), answer: { required: false, granted: true }, events: [] },
    { name: 'update_status', run: (b) => b.updateStatus(), answer: status, events: [] },
    { name: 'check_update', run: (b) => b.checkUpdate(), answer: status, events: [] },
    { name: 'open_log_folder', run: (b) => b.openLogFolder(), events: [toast(NO_LOG_FOLDER)] },
    { name: 'quit', run: (b) => b.quit(), events: [toast(CANNOT_QUIT)] },
    { name: 'open_accessibility_settings', run: (b) => b.openAccessibilitySettings(), events: [] },
    { name: 'start dragging', run: (b) => b.startDragging(), events: [] },
  ];

  it.each(cases)('$name', async ({ run, answer, events }) => {
    const { bridge, seen } = await watched();
    expect(await run(bridge)).toEqual(answer);
    expect(seen).toEqual(events);
  });

  it('keeps what the user asked for', async () => {
    const { bridge } = await watched();
    await bridge.insertText('one');
    await bridge.copyText('two');
    await bridge.openUrl('tel:+1555');
    await bridge.openDocument('cat', 'doc-1', 'sheet.pdf', 'a'.repeat(64));
    await bridge.openLegal('terms');
    await bridge.checkUpdate();
    await bridge.checkUpdate();
    expect(bridge.inserted).toEqual(['one']);
    expect(bridge.copied).toEqual(['two']);
    expect(bridge.opened).toEqual(['tel:+1555', 'doc-1', 'terms']);
    expect(bridge.updateChecks).toBe(2);
  });

  it('fails what the preview cannot do with its sentences', async () => {
    const { bridge, seen } = await watched();
    await expect(bridge.installUpdate()).rejects.toBe(NO_UPDATES);
    bridge.server.online = false;
    await expect(bridge.openDocument('cat', 'doc-1', 'sheet.pdf', 'a'.repeat(64))).rejects.toBe(DOCUMENT_OFFLINE);
    expect(bridge.opened).toEqual([]);
    expect(seen).toEqual([]);
  });

  it('copies even when the browser clipboard refuses', async () => {
    for (const writeText of [
      vi.fn(() => Promise.reject(new DOMException('Document is not focused.', 'NotAllowedError'))),
      vi.fn(() => {
        throw new TypeError('no clipboard');
      }),
      vi.fn(() => new Promise<void>(() => undefined)), // a permission prompt nobody answers
    ]) {
      const { bridge, seen } = await watched({ clipboard: { writeText } });
      await expect(bridge.copyText('PN-1')).resolves.toBeUndefined();
      expect(writeText).toHaveBeenCalledWith('PN-1');
      expect(seen).toEqual([toast('Copied to the clipboard.'), hidden]);
    }
  });

  it('writes support details as three lines and reports errors only while reports are on', async () => {
    const { bridge } = await watched();
    await bridge.copySupportDetails('4 catalogs, last synced 2030-06-01T12:00:00.000Z, state ready');
    const error = { name: 'TypeError', frames: ['at run (main.js:1:2)'] };
    await bridge.reportError(error);
    await bridge.settingsUpdate({ errorReports: false });
    await bridge.copySupportDetails(null);
    await bridge.reportError({ name: 'Error', frames: [] });
    expect(bridge.copied).toEqual([
      'Kivo (browser preview)\nCatalogs: 4 catalogs, last synced 2030-06-01T12:00:00.000Z, state ready\nError reports: on',
      'Kivo (browser preview)\nCatalogs: \nError reports: off',
    ]);
    expect(bridge.reportedErrors).toEqual([error]);
  });
});

describe('the insert toast', () => {
  const cases = [
    { name: '80 characters whole', text: 'a'.repeat(80), shown: 'a'.repeat(80) },
    { name: '81 characters cut to 79 and an ellipsis', text: 'a'.repeat(81), shown: `${'a'.repeat(79)}…` },
    { name: '80 emoji counted as characters, not code units', text: '😀'.repeat(80), shown: '😀'.repeat(80) },
    { name: 'never inside a surrogate pair', text: `${'a'.repeat(78)}😀😀😀`, shown: `${'a'.repeat(78)}😀…` },
  ];
  it.each(cases)('$name', async ({ text, shown }) => {
    const { bridge, seen } = await watched();
    await bridge.insertText(text);
    expect(seen[0]).toEqual(toast(`Demo: would insert “${shown}”`));
    expect(bridge.inserted).toEqual([text]);
  });
});

describe('settings_update', () => {
  const accepted = ['Alt+K', 'ctrl+shift+k', 'CmdOrCtrl+Shift+K', 'Super+Space', 'Command+K', 'Control+J', 'Option+Space', 'Cmd+1'];
  it.each(accepted)('takes the shortcut %s', async (shortcut) => {
    const { bridge } = await watched();
    expect((await bridge.settingsUpdate({ shortcut })).shortcut).toBe(shortcut);
  });

  const refused = ['K', 'Shift+K', 'Altitude+K', 'Ctrlx+K', 'Space'];
  it.each(refused)('refuses the shortcut %s and changes nothing', async (shortcut) => {
    const storage = new MemoryStorage();
    const { bridge, seen } = await watched({ storage, persist: true });
    const before = await bridge.settingsGet();
    await expect(bridge.settingsUpdate({ shortcut, theme: 'dark' })).rejects.toBe(SHORTCUT_MESSAGE);
    expect(await bridge.settingsGet()).toEqual(before);
    expect(seen).toEqual([]);
    expect(storage.writes).toBe(0);
  });

  it('merges the patch, follows the terminal list and tells the page', async () => {
    const { bridge, seen } = await watched();
    const initial = await bridge.settingsGet();
    expect(initial).toMatchObject({
      shortcut: 'Alt+K', insertMethod: 'auto', theme: 'system', launchAtLogin: false, terminalPrograms: [],
      errorReports: true, lastProgram: 'demo-editor', lastProgramIsTerminal: false,
    });
    const patch: SettingsPatch = { theme: 'dark', shortcut: null, terminalPrograms: ['xterm', 'demo-editor'] };
    const view = await bridge.settingsUpdate(patch);
    expect(view).toEqual({ ...initial, theme: 'dark', terminalPrograms: ['xterm', 'demo-editor'], lastProgramIsTerminal: true });
    expect((await bridge.settingsUpdate({ terminalPrograms: ['xterm'] })).lastProgramIsTerminal).toBe(false);
    expect(seen).toEqual([['settings:changed', null], ['settings:changed', null]]);

    // Answers are copies: changing one changes nothing in the bridge.
    view.terminalPrograms.push('changed');
    expect((await bridge.settingsGet()).terminalPrograms).toEqual(['xterm']);
  });
});

describe('account and pairing', () => {
  it('signs out with an empty cache and signs in again at the second poll after a start', async () => {
    const { bridge, seen } = await watched();
    await bridge.cacheWrite('index.json', '{}');
    await bridge.signOut();
    expect(await bridge.accountStatus()).toEqual({ signedIn: false, email: null, uid: null, deviceId: null });
    expect(await bridge.cacheList()).toEqual([]);
    await expect(bridge.api('GET', '/v1/manifest')).rejects.toEqual(NOT_SIGNED_IN);
    expect(bridge.server.requests).toEqual([]);

    const started = await bridge.pairingStart();
    expect(started).toEqual({
      pairingId: 'demo-pairing', userCode: started.userCode,
      verificationUrl: `http://localhost:4200/pair?code=${encodeURIComponent(started.userCode)}`,
      expiresAt: new Date(NOW + 600_000).toISOString(), intervalSeconds: 1,
    });
    expect(await bridge.pairingPoll()).toBe('pending');
    await bridge.pairingCancel();
    expect(await bridge.pairingPoll()).toBe('pending');
    expect((await bridge.accountStatus()).signedIn).toBe(false);
    await bridge.pairingStart();
    expect(await bridge.pairingPoll()).toBe('pending');
    expect(await bridge.pairingPoll()).toBe('approved');
    expect((await bridge.accountStatus()).signedIn).toBe(true);
    expect(seen).toEqual([['account:changed', null], ['account:changed', null]]);
    expect((await bridge.api('GET', '/v1/manifest')).status).toBe(200);
  });

  it('passes the server failure on as it came', async () => {
    const server = new PreviewServer(() => NOW);
    server.online = false;
    const { bridge } = await watched({ server });
    await expect(bridge.api('GET', '/v1/manifest')).rejects.toEqual({ code: 'network', message: 'Server unreachable: demo offline' });
  });
});

describe('the cache', () => {
  it('reads, lists in code-unit order and removes', async () => {
    const { bridge } = await watched();
    for (const name of ['snapshot-b.json', 'index.json', 'Z.json', 'snapshot-a.json']) await bridge.cacheWrite(name, name);
    expect(await bridge.cacheList()).toEqual(['Z.json', 'index.json', 'snapshot-a.json', 'snapshot-b.json']);
    expect(await bridge.cacheRead('index.json')).toBe('index.json');
    await bridge.cacheRemove('index.json');
    await bridge.cacheRemove('never-there.json');
    expect(await bridge.cacheRead('index.json')).toBeNull();
  });
});

describe('browser storage', () => {
  it('survives a reload: cache, settings and sign-in state', async () => {
    const storage = new MemoryStorage();
    const first = new PreviewBridge({ persist: true, storage, clipboard: null });
    await first.cacheWrite('index.json', '{"format":1}');
    await first.cacheWrite('gone.json', 'x');
    await first.cacheRemove('gone.json');
    await first.settingsUpdate({ theme: 'dark' });
    const savedWithCache = storage.getItem(STORAGE_KEY);
    expect(JSON.parse(savedWithCache!)).toMatchObject({ cache: [['index.json', '{"format":1}']], signedIn: true });

    const second = new PreviewBridge({ persist: true, storage, clipboard: null });
    expect(await second.cacheList()).toEqual(['index.json']);
    expect((await second.settingsGet()).theme).toBe('dark');
    await second.signOut();

    const third = new PreviewBridge({ persist: true, storage, clipboard: null });
    expect((await third.accountStatus()).signedIn).toBe(false);
    expect(await third.cacheList()).toEqual([]);
    expect((await third.settingsGet()).theme).toBe('dark');
    await third.pairingStart();
    await third.pairingPoll();
    await third.pairingPoll();
    expect((await new PreviewBridge({ persist: true, storage, clipboard: null }).accountStatus()).signedIn).toBe(true);
  });

  it('is neither read nor written without persistence', async () => {
    const storage = new MemoryStorage();
    storage.setItem(STORAGE_KEY, JSON.stringify({ cache: [], settings: {}, signedIn: false }));
    storage.writes = 0;
    const bridge = new PreviewBridge({ storage, clipboard: null });
    expect((await bridge.accountStatus()).signedIn).toBe(true);
    await bridge.signOut();
    expect(storage.writes).toBe(0);
  });

  const unusable: { name: string; stored: string }[] = [
    { name: 'not JSON', stored: '{"cache":' },
    { name: 'not an object', stored: '"signed out"' },
    { name: 'a cache that is no list of pairs', stored: JSON.stringify({ cache: [['a']], settings: {}, signedIn: false }) },
    { name: 'settings of the wrong type', stored: JSON.stringify({ cache: [], settings: { theme: 'purple' }, signedIn: false }) },
    { name: 'a sign-in state that is no boolean', stored: JSON.stringify({ cache: [], settings: {}, signedIn: 'no' }) },
  ];
  it.each(unusable)('starts afresh from a stored value that is $name', async ({ stored }) => {
    const storage = new MemoryStorage();
    storage.items.set(STORAGE_KEY, stored);
    const bridge = new PreviewBridge({ persist: true, storage, clipboard: null });
    expect((await bridge.accountStatus()).signedIn).toBe(true);
    expect((await bridge.settingsGet()).theme).toBe('system');
    expect(await bridge.cacheList()).toEqual([]);
  });

  it('works on in memory when storage cannot be read or written', async () => {
    const storage: DemoStorage = {
      getItem: () => {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      },
    };
    const bridge = new PreviewBridge({ persist: true, storage, clipboard: null });
    await bridge.cacheWrite('index.json', '{}');
    await bridge.settingsUpdate({ theme: 'light' });
    await bridge.signOut();
    expect((await bridge.settingsGet()).theme).toBe('light');
    expect((await bridge.accountStatus()).signedIn).toBe(false);
  });
});

describe('events', () => {
  it('calls the handlers of a name at once, in the order added, until each is ended', async () => {
    const bridge = new PreviewBridge({ storage: null, clipboard: null });
    const calls: string[] = [];
    const twice = (payload: unknown) => calls.push(`twice ${String(payload)}`);
    const endFirst = await bridge.on('launcher:open', (payload) => calls.push(`first ${JSON.stringify(payload)}`));
    const endTwice = await bridge.on('launcher:open', twice);
    await bridge.on('launcher:open', twice);
    await bridge.on('launcher:hidden', () => calls.push('other event'));

    const shown = bridge.showSettings();
    // Handlers run inside the command, before its answer.
    expect(calls).toEqual(['first {"mode":"settings","hasTarget":false}', 'twice [object Object]', 'twice [object Object]']);
    await shown;
    calls.length = 0;
    await endFirst();
    await endTwice();
    await bridge.showSettings();
    expect(calls).toEqual(['twice [object Object]']);
  });

  it('keeps calling the other handlers when one throws', async () => {
    const bridge = new PreviewBridge({ storage: null, clipboard: null });
    const calls: string[] = [];
    const later: (() => void)[] = [];
    const queue = vi.spyOn(globalThis, 'queueMicrotask').mockImplementation((task) => later.push(task));
    await bridge.on('launcher:hidden', () => {
      throw new Error('broken handler');
    });
    await bridge.on('launcher:hidden', () => calls.push('second'));
    await bridge.dismiss();
    queue.mockRestore();
    expect(calls).toEqual(['second']);
    // The failure is thrown again outside the emit, where the page's error handler sees it.
    expect(later).toHaveLength(1);
    expect(later[0]!).toThrow('broken handler');
  });
});
