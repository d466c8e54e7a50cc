import type {
  AccessibilityStatus,
  AccountStatus,
  ApiResponse,
  AppInfo,
  CommandError,
  InsertOutcome,
  InterfaceError,
  PairingPollStatus,
  PairingStarted,
  SettingsPatch,
  SettingsView,
  UpdateStatus,
} from './types';

/** Ends one event subscription. */
export type Unsubscribe = () => Promise<void>;

/**
 * The page's only way to the native side. Used as the injection token too: every part of the page
 * asks for `Bridge` and gets the one instance chosen at start.
 */
export abstract class Bridge {
  abstract appInfo(): Promise<AppInfo>;
  abstract launcherReady(): Promise<number | null>;
  abstract dismiss(): Promise<void>;
  abstract showSettings(): Promise<void>;
  abstract insertText(text: string): Promise<InsertOutcome>;
  abstract copyText(text: string): Promise<void>;
  abstract openUrl(url: string): Promise<void>;
  abstract openDocument(catalogId: string, documentId: string, fileName: string, sha256: string): Promise<void>;
  abstract api(method: string, path: string, body?: unknown): Promise<ApiResponse>;
  abstract cacheRead(name: string): Promise<string | null>;
  abstract cacheWrite(name: string, contents: string): Promise<void>;
  abstract cacheRemove(name: string): Promise<void>;
  abstract cacheList(): Promise<string[]>;
  abstract accountStatus(): Promise<AccountStatus>;
  abstract pairingStart(): Promise<PairingStarted>;
  abstract pairingPoll(): Promise<PairingPollStatus>;
  abstract pairingCancel(): Promise<void>;
  abstract signOut(): Promise<void>;
  abstract settingsGet(): Promise<SettingsView>;
  abstract settingsUpdate(patch: SettingsPatch): Promise<SettingsView>;
  abstract accessibilityStatus(): Promise<AccessibilityStatus>;
  abstract openAccessibilitySettings(): Promise<void>;
  abstract updateStatus(): Promise<UpdateStatus>;
  abstract checkUpdate(): Promise<UpdateStatus>;
  abstract installUpdate(): Promise<void>;
  abstract copySupportDetails(sync?: string | null): Promise<void>;
  abstract openLegal(page: string): Promise<void>;
  abstract openLogFolder(): Promise<void>;
  abstract reportError(error: InterfaceError): Promise<void>;
  abstract quit(): Promise<void>;
  abstract startDragging(): Promise<void>;
  abstract on(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
}

/** The script bridge the desktop host injects into every window before the page runs. */
export interface KivoHost {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  startDragging(): Promise<void>;
}

declare global {
  interface Window {
    __KIVO_HOST__?: KivoHost;
  }
}

export function hostPresent(): boolean {
  return typeof window !== 'undefined' && !!window.__KIVO_HOST__;
}

export function isCommandError(value: unknown): value is CommandError {
  if (typeof value !== 'object' || value === null) return false;
  const { code, message } = value as Record<string, unknown>;
  return typeof code === 'string' && typeof message === 'string';
}

/**
 * A failed native command, as an Error so that a report of it carries frames. Its message is the
 * command's sentence (or the `message` of its `{code, message}` value, whose `code` it keeps), and
 * its frames are those of the page code that asked for the command.
 */
export class CommandFailure extends Error {
  override readonly name = 'CommandFailure';
  readonly code?: string;

  constructor(
    readonly command: string,
    readonly detail: unknown,
    origin: string | undefined,
  ) {
    super(errorText(detail));
    if (isCommandError(detail)) this.code = detail.code;
    if (origin !== undefined) this.stack = origin;
  }
}

const fallbackErrorText = 'Something went wrong.';

/** The sentence a screen shows for any failure. */
export function errorText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (isCommandError(value)) return value.message;
  if (value instanceof Error) return value.message;
  return fallbackErrorText;
}
