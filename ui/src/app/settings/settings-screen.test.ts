import { signal } from '@angular/core';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SettingsView, UpdateStatus } from '../shell/types';
import type { CatalogSummary, StoreStatus } from '../store/catalog-store';
import { FakeHandBridge, settle } from './fake-hand-bridge';
import { modifierNeeded } from './shortcut';
import { SUPPORT_COPIED, SettingsScreen, closesWindow, type SettingsStore } from './settings-screen';

const SAVED: SettingsView = {
  shortcut: 'Alt+K',
  insertMethod: 'auto',
  theme: 'system',
  terminalPrograms: ['putty', 'bluezone', 'putty'],
  launchAtLoginDefaulted: true,
  errorReports: true,
  launchAtLogin: true,
  lastProgram: 'notepad',
  lastProgramIsTerminal: false,
};
const NO_UPDATE: UpdateStatus = { configured: true, managed: false, available: false, version: null };
const UPDATE: UpdateStatus = { ...NO_UPDATE, available: true, version: '0.2.0' };

function fakeStore() {
  const catalog: CatalogSummary = { catalogId: 'c1', name: 'Support', orgName: 'Acme', version: 3, enabled: true, outdated: false };
  return {
    account: signal({ signedIn: true, email: 'ana@example.test', uid: 'u1', deviceId: 'd1' }),
    status: signal<StoreStatus>({ state: 'ready', lastSyncedAt: Date.UTC(2026, 0, 5, 9, 30) }),
    catalogs: signal<CatalogSummary[]>([catalog, { ...catalog, catalogId: 'c2', unavailable: 'Access ended.' }]),
    notices: signal<string[]>([]),
    now: signal(0),
    init: vi.fn<() => Promise<void>>(async () => undefined),
    sync: vi.fn<() => Promise<void>>(),
    signOut: vi.fn<() => Promise<void>>(),
    setEnabled: vi.fn(),
  } satisfies SettingsStore;
}

describe('SettingsScreen', () => {
  let hand: FakeHandBridge;
  let store: ReturnType<typeof fakeStore>;
  let reported: unknown[];
  let screen: SettingsScreen;

  beforeEach(() => {
    hand = new FakeHandBridge();
    store = fakeStore();
    reported = [];
    screen = new SettingsScreen(hand.bridge, store, (failure) => reported.push(failure));
  });

  async function loaded(settings: SettingsView = SAVED) {
    const loading = screen.load();
    await hand.answer('settingsGet', settings);
    await hand.answer('accessibilityStatus', { required: false, granted: true });
    await hand.answer('updateStatus', NO_UPDATE);
    await loading;
  }

  describe('loading', () => {
    it('keeps the settings and update status once all three have answered, in any order', async () => {
      const loading = screen.load();
      await hand.answer('updateStatus', UPDATE);
      await hand.answer('settingsGet', SAVED);
      expect(screen.settings()).toBeNull();
      await hand.answer('accessibilityStatus', { required: false, granted: true });
      await loading;
      expect(screen.settings()).toEqual(SAVED);
      expect(screen.updateStatus()).toEqual(UPDATE);
    });

    it('keeps nothing when one of them fails, and reports the failure', async () => {
      const loading = screen.load();
      await hand.answer('settingsGet', SAVED);
      await hand.answer('updateStatus', UPDATE);
      await hand.refuse('accessibilityStatus', 'no');
      await loading;
      expect(screen.settings()).toBeNull();
      expect(screen.updateStatus()).toBeNull();
      expect(reported).toEqual(['no']);
    });
  });

  describe('saving a setting', () => {
    it('keeps the answered settings and clears an earlier message', async () => {
      await loaded();
      screen.generalMessage.set('old');
      const saving = screen.update({ theme: 'dark' });
      expect(screen.generalMessage()).toBeNull();
      const call = await hand.answer('settingsUpdate', { ...SAVED, theme: 'dark' });
      await saving;
      expect(call.args).toEqual([{ theme: 'dark' }]);
      expect(screen.settings()?.theme).toBe('dark');
    });

    it('shows the choice while saving; a failure shows why and puts back the values read again', async () => {
      await loaded();
      const saving = screen.update({ launchAtLogin: false });
      expect(screen.settings()?.launchAtLogin).toBe(false);
      await hand.refuse('settingsUpdate', 'Could not change launch at login.');
      expect(screen.generalMessage()).toBe('Could not change launch at login.');
      expect(screen.settings()?.launchAtLogin).toBe(true);
      await hand.answer('settingsGet', { ...SAVED, errorReports: false });
      await saving;
      expect(screen.settings()).toEqual({ ...SAVED, errorReports: false });
    });

    it.each([
      ['adding the last program', (s: SettingsScreen) => s.addTerminal('notepad'), ['putty', 'bluezone', 'putty', 'notepad']],
      ['removing every copy of a name', (s: SettingsScreen) => s.removeTerminal('putty'), ['bluezone']],
    ])('%s sends the whole list', async (_name, change, list) => {
      await loaded();
      void change(screen);
      expect(hand.take('settingsUpdate').args).toEqual([{ terminalPrograms: list }]);
    });

    it('adds nothing without a name', async () => {
      await loaded();
      await screen.addTerminal(null);
      await screen.addTerminal('');
      expect(hand.count('settingsUpdate')).toBe(0);
    });
  });

  describe('recording a shortcut', () => {
    const key = (k: string, code: string, held: object = {}) => ({
      key: k, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...held,
    });

    it('keeps recording past a refused key and saves the accepted one', async () => {
      screen.shortcutMessage.set('old');
      screen.startRecording();
      expect(screen.shortcutMessage()).toBeNull();
      screen.recordKey(key('Control', 'ControlLeft', { ctrlKey: true }));
      screen.recordKey(key('K', 'KeyK', { shiftKey: true }));
      expect(screen.shortcutMessage()).toBe(modifierNeeded());
      screen.recordKey(key('K', 'KeyK', { shiftKey: true }), 'linux');
      expect(screen.shortcutMessage()).toBe('Include Ctrl, Alt or the Super key so normal typing isn’t affected.');
      expect(screen.recording()).toBe(true);
      screen.recordKey(key('k', 'KeyK', { ctrlKey: true, shiftKey: true }));
      expect(screen.recording()).toBe(false);
      expect(screen.shortcutMessage()).toBeNull();
      await hand.answer('settingsUpdate', { ...SAVED, shortcut: 'CmdOrCtrl+Shift+K' });
      expect(hand.calls.find((c) => c.command === 'settingsUpdate')?.args).toEqual([{ shortcut: 'CmdOrCtrl+Shift+K' }]);
      expect(screen.settings()?.shortcut).toBe('CmdOrCtrl+Shift+K');
    });

    it('Escape ends the recording without saving', () => {
      screen.startRecording();
      screen.recordKey(key('Escape', 'Escape', { shiftKey: true }));
      expect(screen.recording()).toBe(false);
      expect(hand.count('settingsUpdate')).toBe(0);
    });

    it('shows why the native side refused the shortcut', async () => {
      await loaded();
      const saving = screen.saveShortcut('Alt+K');
      await hand.refuse('settingsUpdate', 'That shortcut is already used by another app.');
      await saving;
      expect(screen.shortcutMessage()).toBe('That shortcut is already used by another app.');
      expect(screen.generalMessage()).toBeNull();
      expect(screen.settings()).toEqual(SAVED);
    });
  });

  describe('account and catalogs', () => {
    it('signs out only after the confirmation', async () => {
      store.signOut.mockResolvedValue();
      screen.askSignOut(true);
      expect(store.signOut).not.toHaveBeenCalled();
      await screen.signOut();
      expect(screen.confirmSignOut()).toBe(false);
      expect(screen.accountMessage()).toBeNull();
      expect(store.init).not.toHaveBeenCalled();
    });

    it('a sign-out that fails late shows why and reads the account again', async () => {
      let fail!: (failure: unknown) => void;
      store.signOut.mockReturnValue(new Promise((_resolve, reject) => (fail = reject)));
      let reread!: () => void;
      store.init.mockReturnValue(new Promise((resolve) => (reread = () => resolve())));
      screen.askSignOut(true);
      const signingOut = screen.signOut();
      await settle();
      expect(store.init).not.toHaveBeenCalled();
      fail('Could not clear cache: the folder is in use');
      await settle();
      expect(screen.accountMessage()).toBe('Could not clear cache: the folder is in use');
      expect(store.init).toHaveBeenCalledOnce();
      reread();
      await signingOut;
      expect(reported).toEqual([]);

      store.init.mockRejectedValueOnce('account_status failed');
      store.signOut.mockRejectedValueOnce({ code: 'x', message: 'Again.' });
      await screen.signOut();
      expect(screen.accountMessage()).toBe('Again.');
      expect(reported).toEqual(['account_status failed']);
    });

    it('"Sync now" is busy until the sync ends, however it ends', async () => {
      let fail!: (failure: unknown) => void;
      store.sync.mockReturnValue(new Promise((_resolve, reject) => (fail = reject)));
      const syncing = screen.syncNow();
      expect(screen.syncing()).toBe(true);
      fail('disk full');
      await syncing;
      expect(screen.syncing()).toBe(false);
      expect(reported).toEqual(['disk full']);
    });
  });

  describe('updates', () => {
    it('a check keeps the answer and says it was checked', async () => {
      const checking = screen.checkForUpdates();
      expect(screen.checking()).toBe(true);
      await hand.answer('checkUpdate', NO_UPDATE);
      await checking;
      expect([screen.checking(), screen.checked(), screen.updateStatus()]).toEqual([false, true, NO_UPDATE]);
    });

    it('a failed check or install shows under "General"', async () => {
      const checking = screen.checkForUpdates();
      await hand.refuse('checkUpdate', { code: 'network', message: 'No connection.' });
      await checking;
      expect([screen.checking(), screen.checked(), screen.generalMessage()]).toEqual([false, false, 'No connection.']);
      const installing = screen.installUpdate();
      expect(screen.installing()).toBe(true);
      await hand.refuse('installUpdate', new Error('Signature mismatch.'));
      await installing;
      expect([screen.installing(), screen.generalMessage()]).toEqual([false, 'Signature mismatch.']);
    });

    it('a failed install offers a new check: nothing is pending any more', async () => {
      screen.updateReady(UPDATE);
      const installing = screen.installUpdate();
      await hand.refuse('installUpdate', 'Update failed: the downloaded update is not a Debian package');
      await installing;
      expect(screen.updateStatus()).toEqual(NO_UPDATE);
    });

    it('stays installing while the restart is under way', async () => {
      void screen.installUpdate();
      await hand.answer('installUpdate');
      expect(screen.installing()).toBe(true);
    });
  });

  describe('support and legal', () => {
    it('copies the details with the sync summary', async () => {
      const copying = screen.copySupportDetails();
      const call = await hand.answer('copySupportDetails');
      await copying;
      expect(call.args).toEqual(['2 catalogs, 1 unavailable, last synced 2026-01-05T09:30:00.000Z, state ready']);
      expect(screen.supportMessage()).toBe(SUPPORT_COPIED);
    });

    it.each([
      ['copy', (s: SettingsScreen) => s.copySupportDetails(), 'copySupportDetails'],
      ['log folder', (s: SettingsScreen) => s.openLogFolder(), 'openLogFolder'],
      ['terms', (s: SettingsScreen) => s.openLegal('terms'), 'openLegal'],
    ] as const)('a failed %s shows in the support line', async (_name, action, command) => {
      const acting = action(screen);
      await hand.refuse(command, 7);
      await acting;
      expect(screen.supportMessage()).toBe('Something went wrong.');
    });
  });

  it('reports failures of the window commands', async () => {
    screen.dismiss();
    screen.quit();
    await hand.refuse('dismiss', 'a');
    await hand.refuse('quit', 'b');
    await settle();
    expect(reported).toEqual(['a', 'b']);
  });
});

describe('closesWindow', () => {
  const escape = { key: 'Escape', code: 'Escape', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, defaultPrevented: false };
  it.each([
    ['plain Escape', escape, false, true],
    ['Shift+Escape', { ...escape, shiftKey: true }, false, false],
    ['Ctrl+Escape', { ...escape, ctrlKey: true }, false, false],
    ['Escape during a recording', escape, true, false],
    ['an Escape already handled', { ...escape, defaultPrevented: true }, false, false],
    ['another key', { ...escape, key: 'Enter', code: 'Enter' }, false, false],
  ])('%s', (_name, event, recording, closes) => {
    expect(closesWindow(event, recording)).toBe(closes);
  });
});
