import { compareCodeUnits } from '../catalog/text';
import { Bridge, type Unsubscribe } from '../shell/bridge';
import type * as T from '../shell/types';
import { DEMO_ACCOUNT, DEMO_DEVICE_ID, DEMO_ORIGIN, DEMO_PAIRING_ID, DEMO_USER_CODE } from './demo-data';
import { PreviewServer } from './preview-server';

export const STORAGE_KEY = 'kivo-demo';
export const SHORTCUT_MESSAGE = 'Include Ctrl, Alt or the Command/Windows key in the shortcut.';
export const DOCUMENT_OFFLINE = 'The document could not be downloaded. Check your connection.';
export const NO_UPDATES = 'Updates are not available in the browser preview.';
export const NO_LOG_FOLDER = 'The browser preview has no log folder.';
export const CANNOT_QUIT = 'The browser preview cannot quit.';
export const NOT_SIGNED_IN: T.CommandError = { code: 'not-signed-in', message: 'Not signed in' };

const insertToastLimit = 80;
const pairingLifetimeMs = 600_000;
// The "+"-separated parts that keep a shortcut clear of normal typing. CmdOrCtrl, which the
// settings screen's recorder writes for Ctrl, and CommandOrControl name Ctrl too.
const modifierWords = new Set(['ctrl', 'cmd', 'alt', 'super', 'command', 'control', 'option', 'cmdorctrl', 'commandorcontrol']);

const signedOutStatus: T.AccountStatus = { signedIn: false, email: null, uid: null, deviceId: null };
const idleUpdates: T.UpdateStatus = { configured: false, managed: false, available: false, version: null };

type Handler = (payload: unknown) => void;
type Settings = Omit<T.SettingsView, 'launchAtLoginDefaulted'>;
export type DemoStorage = Pick<Storage, 'getItem' | 'setItem'>;
export type DemoClipboard = { writeText(text: string): Promise<void> };

export interface PreviewOptions {
  /** Whether the state is kept in browser storage; on for the page, off unless asked. */
  persist?: boolean;
  storage?: DemoStorage | null;
  clipboard?: DemoClipboard | null;
  clock?: () => number;
  server?: PreviewServer;
}

function initialSettings(): Settings {
  return {
    shortcut: 'Alt+K',
    insertMethod: 'auto',
    theme: 'system',
    launchAtLogin: false,
    terminalPrograms: [],
    errorReports: true,
    lastProgram: 'demo-editor',
    lastProgramIsTerminal: false,
  };
}

/** The text an insert toast shows: at most 80 characters, else the first 79 and "…". */
export function insertToastText(text: string): string {
  const chars = Array.from(text);
  return chars.length > insertToastLimit ? `${chars.slice(0, insertToastLimit - 1).join('')}…` : text;
}

/** Whether a shortcut names Ctrl, Alt or the Command/Windows key as one of its parts. */
export function hasModifierWord(shortcut: string): boolean {
  return shortcut.split('+').some((part) => modifierWords.has(part.trim().toLowerCase()));
}

const isString = (v: unknown): v is string => typeof v === 'string';
const isBoolean = (v: unknown): v is boolean => typeof v === 'boolean';
const settingChecks: { [K in keyof Settings]: (v: unknown) => boolean } = {
  shortcut: isString,
  insertMethod: (v) => v === 'auto' || v === 'type' || v === 'paste',
  theme: (v) => v === 'system' || v === 'light' || v === 'dark',
  launchAtLogin: isBoolean,
  terminalPrograms: (v) => Array.isArray(v) && v.every(isString),
  errorReports: isBoolean,
  lastProgram: (v) => v === null || isString(v),
  lastProgramIsTerminal: isBoolean,
};
const settingKeys = Object.keys(settingChecks) as (keyof Settings)[];

interface Stored {
  cache: Map<string, string>;
  settings: Settings;
  signedIn: boolean;
}

/** The stored state, or undefined when any part of it is not what this page writes. */
function parseStored(text: string): Stored | undefined {
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null) return undefined;
  const { cache, settings, signedIn } = value as Record<string, unknown>;
  if (!Array.isArray(cache) || !cache.every((p) => Array.isArray(p) && p.length === 2 && p.every(isString))) return undefined;
  if (typeof settings !== 'object' || settings === null || !isBoolean(signedIn)) return undefined;
  const fields = settings as Record<string, unknown>;
  if (!settingKeys.every((key) => settingChecks[key](fields[key]))) return undefined;
  const restored = Object.fromEntries(settingKeys.map((key) => [key, fields[key]])) as unknown as Settings;
  return { cache: new Map(cache as [string, string][]), settings: restored, signedIn };
}

function defaultStorage(): DemoStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // storage switched off for this page
  }
}

function defaultClipboard(): DemoClipboard | null {
  return globalThis.navigator?.clipboard ?? null;
}

/**
 * The bridge of the browser preview: every command is simulated in the page, the service by a
 * `PreviewServer`. Nothing leaves the page but the copied text, to the browser's clipboard.
 */
export class PreviewBridge extends Bridge {
  readonly server: PreviewServer;
  readonly inserted: string[] = [];
  readonly copied: string[] = [];
  readonly opened: string[] = [];
  readonly reportedErrors: T.InterfaceError[] = [];
  updateChecks = 0;

  #cache = new Map<string, string>();
  #signedIn = true;
  #settings: Settings = initialSettings();
  #polls = 0;
  readonly #listeners = new Map<string, Set<{ handler: Handler }>>();
  #persist: boolean;
  readonly #storage: DemoStorage | null;
  readonly #clipboard: DemoClipboard | null;
  readonly #clock: () => number;

  constructor(options: PreviewOptions = {}) {
    super();
    this.#persist = options.persist ?? false;
    this.#clock = options.clock ?? Date.now;
    this.server = options.server ?? new PreviewServer(this.#clock);
    this.#storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.#clipboard = options.clipboard === undefined ? defaultClipboard() : options.clipboard;
    if (this.#persist) this.restore();
  }

  async appInfo(): Promise<T.AppInfo> {
    return {
      version: '0.1.0',
      platform: 'browser',
      debug: true,
      adminUrl: DEMO_ORIGIN,
      updaterConfigured: false,
      shortcutError: null,
      configError: null,
      mode: 'launcher',
      launcherVisible: false,
      hasTarget: false,
    };
  }
  async launcherReady(): Promise<number | null> {
    return null;
  }
  async dismiss(): Promise<void> {
    this.emit('launcher:hidden', null);
  }
  async showSettings(): Promise<void> {
    this.emit('launcher:open', { mode: 'settings', hasTarget: false });
  }
  async insertText(text: string): Promise<T.InsertOutcome> {
    this.inserted.push(text);
    this.toast(`Demo: would insert “${insertToastText(text)}”`);
    this.emit('launcher:hidden', null);
    return { result: 'inserted', method: 'paste', clipboardPreserved: true };
  }
  async copyText(text: string): Promise<void> {
    this.copied.push(text);
    try {
      // Not waited for: a browser that asks the user first must not hold the launcher up.
      this.#clipboard?.writeText(text).catch(() => undefined);
    } catch {
      // The browser refused outright; the copy still counts.
    }
    this.toast('Copied to the clipboard.');
    this.emit('launcher:hidden', null);
  }
  async openUrl(url: string): Promise<void> {
    this.opened.push(url);
    this.toast(`Demo: would open ${url}`);
    this.emit('launcher:hidden', null);
  }
  async openDocument(_catalogId: string, documentId: string, fileName: string, _sha256: string): Promise<void> {
    if (!this.server.online) throw DOCUMENT_OFFLINE;
    this.opened.push(documentId);
    this.toast(`Demo: would open ${fileName}`);
    this.emit('launcher:hidden', null);
  }
  async api(method: string, path: string, body: unknown = null): Promise<T.ApiResponse> {
    if (!this.#signedIn) throw NOT_SIGNED_IN;
    return this.server.request(method, path, body);
  }
  async cacheRead(name: string): Promise<string | null> {
    return this.#cache.get(name) ?? null;
  }
  async cacheWrite(name: string, contents: string): Promise<void> {
    this.#cache.set(name, contents);
    this.save();
  }
  async cacheRemove(name: string): Promise<void> {
    this.#cache.delete(name);
    this.save();
  }
  async cacheList(): Promise<string[]> {
    return [...this.#cache.keys()].sort(compareCodeUnits);
  }
  async accountStatus(): Promise<T.AccountStatus> {
    if (!this.#signedIn) return { ...signedOutStatus };
    return { signedIn: true, uid: DEMO_ACCOUNT.uid, email: DEMO_ACCOUNT.email, deviceId: DEMO_DEVICE_ID };
  }
  async pairingStart(): Promise<T.PairingStarted> {
    this.#polls = 0;
    const verification = new URL('/pair', DEMO_ORIGIN);
    verification.searchParams.set('code', DEMO_USER_CODE);
    return {
      pairingId: DEMO_PAIRING_ID,
      userCode: DEMO_USER_CODE,
      verificationUrl: verification.href,
      expiresAt: new Date(this.#clock() + pairingLifetimeMs).toISOString(),
      intervalSeconds: 1,
    };
  }
  async pairingPoll(): Promise<T.PairingPollStatus> {
    this.#polls += 1;
    if (this.#polls < 2) return 'pending';
    this.#signedIn = true;
    this.save();
    this.emit('account:changed', null);
    return 'approved';
  }
  async pairingCancel(): Promise<void> {
    this.#polls = 0;
  }
  async signOut(): Promise<void> {
    this.#signedIn = false;
    this.#cache.clear();
    this.save();
    this.emit('account:changed', null);
  }
  async settingsGet(): Promise<T.SettingsView> {
    return this.settingsView();
  }
  async settingsUpdate(patch: T.SettingsPatch): Promise<T.SettingsView> {
    if (patch.shortcut != null && !hasModifierWord(patch.shortcut)) throw SHORTCUT_MESSAGE;
    const next: Settings = { ...this.#settings, terminalPrograms: [...this.#settings.terminalPrograms] };
    if (patch.shortcut != null) next.shortcut = patch.shortcut;
    if (patch.insertMethod != null) next.insertMethod = patch.insertMethod;
    if (patch.theme != null) next.theme = patch.theme;
    if (patch.launchAtLogin != null) next.launchAtLogin = patch.launchAtLogin;
    if (patch.terminalPrograms != null) next.terminalPrograms = [...patch.terminalPrograms];
    if (patch.errorReports != null) next.errorReports = patch.errorReports;
    next.lastProgramIsTerminal = next.lastProgram !== null && next.terminalPrograms.includes(next.lastProgram);
    this.#settings = next;
    this.save();
    this.emit('settings:changed', null);
    return this.settingsView();
  }
  async accessibilityStatus(): Promise<T.AccessibilityStatus> {
    return { required: false, granted: true };
  }
  async openAccessibilitySettings(): Promise<void> {}
  async updateStatus(): Promise<T.UpdateStatus> {
    return { ...idleUpdates };
  }
  async checkUpdate(): Promise<T.UpdateStatus> {
    this.updateChecks += 1;
    return { ...idleUpdates };
  }
  async installUpdate(): Promise<void> {
    throw NO_UPDATES;
  }
  async copySupportDetails(sync: string | null = null): Promise<void> {
    const reports = this.#settings.errorReports ? 'on' : 'off';
    this.copied.push(['Kivo (browser preview)', `Catalogs: ${sync ?? ''}`, `Error reports: ${reports}`].join('\n'));
  }
  async openLegal(page: string): Promise<void> {
    this.opened.push(page);
  }
  async openLogFolder(): Promise<void> {
    this.toast(NO_LOG_FOLDER);
  }
  async reportError(error: T.InterfaceError): Promise<void> {
    if (this.#settings.errorReports) this.reportedErrors.push(error);
  }
  async quit(): Promise<void> {
    this.toast(CANNOT_QUIT);
  }
  async startDragging(): Promise<void> {}

  async on(event: string, handler: Handler): Promise<Unsubscribe> {
    // One entry per subscription, so the same handler subscribed twice is ended one at a time.
    const entry = { handler };
    let handlers = this.#listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      this.#listeners.set(event, handlers);
    }
    handlers.add(entry);
    return async () => {
      this.#listeners.get(event)?.delete(entry);
    };
  }

  /** Calls every handler of the event at once, in the order they subscribed. */
  private emit(event: string, payload: unknown): void {
    for (const { handler } of [...(this.#listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (failure) {
        // One failing handler must not keep the event from the others; the page's error handler gets it.
        queueMicrotask(() => {
          throw failure;
        });
      }
    }
  }

  private toast(message: string): void {
    this.emit('toast:show', { message, tone: 'info' });
  }

  private settingsView(): T.SettingsView {
    return { ...this.#settings, terminalPrograms: [...this.#settings.terminalPrograms], launchAtLoginDefaulted: false };
  }

  private restore(): void {
    try {
      const text = this.#storage?.getItem(STORAGE_KEY);
      const stored = text == null ? undefined : parseStored(text);
      if (!stored) return;
      this.#cache = stored.cache;
      this.#settings = stored.settings;
      this.#signedIn = stored.signedIn;
    } catch {
      // Unreadable storage: the preview starts from its initial state.
    }
  }

  private save(): void {
    if (!this.#persist) return;
    const state = { cache: [...this.#cache], settings: this.#settings, signedIn: this.#signedIn };
    try {
      this.#storage?.setItem(STORAGE_KEY, JSON.stringify(state));
    } catch {
      // Storage full or refused: the state lives on in memory.
    }
  }
}
