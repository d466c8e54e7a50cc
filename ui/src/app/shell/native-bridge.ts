import { Bridge, CommandFailure, type KivoHost, type Unsubscribe } from './bridge';
import type * as T from './types';

type StackCapture = (target: object, below?: (...args: never[]) => unknown) => void;
const captureStackTrace = (Error as { captureStackTrace?: StackCapture }).captureStackTrace;

/**
 * The bridge over the desktop host. Answers are passed on as the host gives them; a failure becomes
 * a `CommandFailure` holding the command's error value (a sentence, or `{code, message}` from
 * `api_request`), whose text and code stay as they came.
 */
export class NativeBridge extends Bridge {
  readonly #host: KivoHost;

  constructor(host: KivoHost) {
    super();
    this.#host = host;
  }

  appInfo() {
    return this.call<T.AppInfo>('app_info');
  }
  launcherReady() {
    return this.call<number | null>('launcher_ready');
  }
  dismiss() {
    return this.call<void>('launcher_dismiss');
  }
  showSettings() {
    return this.call<void>('show_settings');
  }
  insertText(text: string) {
    return this.call<T.InsertOutcome>('insert_text', { text });
  }
  copyText(text: string) {
    return this.call<void>('copy_text', { text });
  }
  openUrl(url: string) {
    return this.call<void>('open_url', { url });
  }
  openDocument(catalogId: string, documentId: string, fileName: string, sha256: string) {
    return this.call<void>('open_document', { catalogId, documentId, fileName, sha256 });
  }
  api(method: string, path: string, body: unknown = null) {
    return this.call<T.ApiResponse>('api_request', { method, path, body });
  }
  cacheRead(name: string) {
    return this.call<string | null>('cache_read', { name });
  }
  cacheWrite(name: string, contents: string) {
    return this.call<void>('cache_write', { name, contents });
  }
  cacheRemove(name: string) {
    return this.call<void>('cache_remove', { name });
  }
  cacheList() {
    return this.call<string[]>('cache_list');
  }
  accountStatus() {
    return this.call<T.AccountStatus>('account_status');
  }
  pairingStart() {
    return this.call<T.PairingStarted>('pairing_start');
  }
  pairingPoll() {
    return this.call<T.PairingPollStatus>('pairing_poll');
  }
  pairingCancel() {
    return this.call<void>('pairing_cancel');
  }
  signOut() {
    return this.call<void>('sign_out');
  }
  settingsGet() {
    return this.call<T.SettingsView>('settings_get');
  }
  settingsUpdate(patch: T.SettingsPatch) {
    return this.call<T.SettingsView>('settings_update', { patch });
  }
  accessibilityStatus() {
    return this.call<T.AccessibilityStatus>('accessibility_status');
  }
  openAccessibilitySettings() {
    return this.call<void>('open_accessibility_settings');
  }
  updateStatus() {
    return this.call<T.UpdateStatus>('update_status');
  }
  checkUpdate() {
    return this.call<T.UpdateStatus>('check_update');
  }
  installUpdate() {
    return this.call<void>('install_update');
  }
  copySupportDetails(sync: string | null = null) {
    return this.call<void>('copy_support_details', { sync });
  }
  openLegal(page: string) {
    return this.call<void>('open_legal', { page });
  }
  openLogFolder() {
    return this.call<void>('open_log_folder');
  }
  reportError(error: T.InterfaceError) {
    return this.call<void>('report_error', { error });
  }
  quit() {
    return this.call<void>('quit');
  }
  startDragging() {
    return this.#host.startDragging();
  }

  on(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe> {
    return this.#host.listen(event, handler);
  }

  private call<T>(cmd: string, args: object = {}): Promise<T> {
    // Taken before the wait, which would leave only the event loop's frames, and from the caller
    // up, so that failures of different commands and callers stay apart in the reports.
    const origin: { stack?: string } = {};
    if (captureStackTrace) captureStackTrace(origin, this.call);
    else origin.stack = new Error().stack;
    return this.#host.invoke(cmd, args).then(
      (answer) => answer as T,
      (failure: unknown) => {
        throw new CommandFailure(cmd, failure, origin.stack);
      },
    );
  }
}
