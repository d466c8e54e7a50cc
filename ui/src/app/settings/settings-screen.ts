import { signal } from '@angular/core';
import { errorText, type Bridge } from '../shell/bridge';
import type { SettingsView, UpdateStatus } from '../shell/types';
import type { CatalogStore } from '../store/catalog-store';
import { PairingFlow } from './pairing';
import { judgeKey, type KeyPress } from './shortcut';
import { syncSummary } from './texts';

export const SUPPORT_COPIED = 'Copied. Paste the details into your email to support.';

export type SettingsBridge = Pick<
  Bridge,
  | 'settingsGet'
  | 'settingsUpdate'
  | 'accessibilityStatus'
  | 'updateStatus'
  | 'checkUpdate'
  | 'installUpdate'
  | 'pairingStart'
  | 'pairingPoll'
  | 'pairingCancel'
  | 'copySupportDetails'
  | 'openLegal'
  | 'openLogFolder'
  | 'quit'
  | 'dismiss'
  | 'startDragging'
>;

export type SettingsStore = Pick<
  CatalogStore,
  'account' | 'status' | 'catalogs' | 'notices' | 'now' | 'init' | 'sync' | 'signOut' | 'setEnabled'
>;

export type LegalPage = 'terms' | 'privacy';

/** One setting saved through "General" or "Inserting text"; the shortcut has its own path. */
export type SettingChange = Partial<
  Pick<SettingsView, 'insertMethod' | 'theme' | 'launchAtLogin' | 'terminalPrograms' | 'errorReports'>
>;

/** The Escape that hides the window: no modifier, no recording, nobody handled it already. */
export function closesWindow(event: KeyPress & Pick<KeyboardEvent, 'defaultPrevented'>, recording: boolean): boolean {
  const modified = event.altKey || event.ctrlKey || event.metaKey || event.shiftKey;
  return event.key === 'Escape' && !modified && !recording && !event.defaultPrevented;
}

/**
 * Everything the settings view knows and does, apart from drawing it. Failures the view does not
 * show go to `reportFailure`, the page's error handler.
 */
export class SettingsScreen {
  readonly settings = signal<SettingsView | null>(null);
  readonly updateStatus = signal<UpdateStatus | null>(null);
  readonly checked = signal(false);
  readonly confirmSignOut = signal(false);
  readonly recording = signal(false);
  readonly syncing = signal(false);
  readonly checking = signal(false);
  readonly installing = signal(false);
  readonly shortcutMessage = signal<string | null>(null);
  readonly generalMessage = signal<string | null>(null);
  readonly supportMessage = signal<string | null>(null);
  readonly accountMessage = signal<string | null>(null);
  readonly pairing: PairingFlow;

  readonly #bridge: SettingsBridge;
  readonly #reportFailure: (failure: unknown) => void;

  constructor(
    bridge: SettingsBridge,
    readonly store: SettingsStore,
    reportFailure: (failure: unknown) => void,
  ) {
    this.#bridge = bridge;
    this.#reportFailure = reportFailure;
    this.pairing = new PairingFlow(bridge, reportFailure);
  }

  /** Nothing is kept unless all three answer. */
  async load(): Promise<void> {
    try {
      const [settings, , updateStatus] = await Promise.all([
        this.#bridge.settingsGet(),
        this.#bridge.accessibilityStatus(),
        this.#bridge.updateStatus(),
      ]);
      this.settings.set(settings);
      this.updateStatus.set(updateStatus);
    } catch (failure) {
      this.#reportFailure(failure);
    }
  }

  async refreshUpdateStatus(): Promise<void> {
    try {
      this.updateStatus.set(await this.#bridge.updateStatus());
    } catch (failure) {
      this.#reportFailure(failure);
    }
  }

  updateReady(status: UpdateStatus): void {
    this.updateStatus.set(status);
  }

  /**
   * Saves one setting. The choice is shown while it is saved, so that the saved values read again
   * after a failure differ from what the controls show and put them back.
   */
  async update(change: SettingChange): Promise<void> {
    this.generalMessage.set(null);
    const before = this.settings();
    if (before) this.settings.set({ ...before, ...change });
    try {
      this.settings.set(await this.#bridge.settingsUpdate(change));
    } catch (failure) {
      this.generalMessage.set(errorText(failure));
      this.settings.set(before);
      await this.rereadSettings();
    }
  }

  addTerminal(name: string | null | undefined): Promise<void> {
    if (!name) return Promise.resolve();
    return this.update({ terminalPrograms: [...this.terminalPrograms(), name] });
  }

  removeTerminal(name: string): Promise<void> {
    return this.update({ terminalPrograms: this.terminalPrograms().filter((program) => program !== name) });
  }

  async saveShortcut(shortcut: string): Promise<void> {
    this.shortcutMessage.set(null);
    try {
      this.settings.set(await this.#bridge.settingsUpdate({ shortcut }));
    } catch (failure) {
      this.shortcutMessage.set(errorText(failure));
    }
  }

  startRecording(): void {
    this.shortcutMessage.set(null);
    this.recording.set(true);
  }

  stopRecording(): void {
    this.recording.set(false);
  }

  recordKey(press: KeyPress, platform?: string): void {
    const result = judgeKey(press, platform);
    if (result.kind === 'cancel') {
      this.recording.set(false);
    } else if (result.kind === 'invalid') {
      this.shortcutMessage.set(result.message);
    } else if (result.kind === 'done') {
      this.recording.set(false);
      void this.saveShortcut(result.accelerator);
    }
  }

  askSignOut(ask: boolean): void {
    this.confirmSignOut.set(ask);
  }

  /**
   * A sign-out can fail after the credential is gone (the cache could not be cleared), so the
   * account is read again and the failure is shown with it.
   */
  async signOut(): Promise<void> {
    this.confirmSignOut.set(false);
    this.accountMessage.set(null);
    try {
      await this.store.signOut();
    } catch (failure) {
      this.accountMessage.set(errorText(failure));
      await this.store.init().catch(this.#reportFailure);
    }
  }

  async syncNow(): Promise<void> {
    this.syncing.set(true);
    try {
      await this.store.sync();
    } catch (failure) {
      this.#reportFailure(failure);
    } finally {
      this.syncing.set(false);
    }
  }

  async checkForUpdates(): Promise<void> {
    this.checking.set(true);
    try {
      this.updateStatus.set(await this.#bridge.checkUpdate());
      this.checked.set(true);
    } catch (failure) {
      this.generalMessage.set(errorText(failure));
    } finally {
      this.checking.set(false);
    }
  }

  /**
   * On success the program restarts, so only a failure ends the installing state. A failed
   * installation drops the downloaded update, so the screen offers a new check instead.
   */
  async installUpdate(): Promise<void> {
    this.installing.set(true);
    try {
      await this.#bridge.installUpdate();
    } catch (failure) {
      this.generalMessage.set(errorText(failure));
      const status = this.updateStatus();
      if (status) this.updateStatus.set({ ...status, available: false, version: null });
      this.installing.set(false);
    }
  }

  async copySupportDetails(): Promise<void> {
    const summary = syncSummary(this.store.catalogs(), this.store.status());
    await this.supportAction(() => this.#bridge.copySupportDetails(summary), SUPPORT_COPIED);
  }

  openLogFolder(): Promise<void> {
    return this.supportAction(() => this.#bridge.openLogFolder());
  }

  openLegal(page: LegalPage): Promise<void> {
    return this.supportAction(() => this.#bridge.openLegal(page));
  }

  quit(): void {
    this.#bridge.quit().catch(this.#reportFailure);
  }

  dismiss(): void {
    this.#bridge.dismiss().catch(this.#reportFailure);
  }

  startDragging(): void {
    this.#bridge.startDragging().catch(this.#reportFailure);
  }

  dispose(): void {
    this.pairing.dispose();
  }

  private terminalPrograms(): string[] {
    return this.settings()?.terminalPrograms ?? [];
  }

  private async rereadSettings(): Promise<void> {
    try {
      this.settings.set(await this.#bridge.settingsGet());
    } catch (failure) {
      this.#reportFailure(failure);
    }
  }

  /** Support-row actions show their failure, and `success` when given, in the row's muted line. */
  private async supportAction(action: () => Promise<void>, success?: string): Promise<void> {
    try {
      await action();
      if (success) this.supportMessage.set(success);
    } catch (failure) {
      this.supportMessage.set(errorText(failure));
    }
  }
}
