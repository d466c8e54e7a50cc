import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  DOCUMENT,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { Bridge } from './bridge';
import { readPayload } from './payload';
import { LauncherPageComponent } from '../launcher/launcher-page.component';
import { SettingsPageComponent } from '../settings/settings-page.component';
import { SHELL_STORE } from './store';
import { Subscriptions } from './subscriptions';
import { applyTheme } from './theme';
import { ToastPageComponent } from './toast-page.component';
import { launcherOpenPayloadSchema, updateStatusSchema, type AppInfo, type LauncherMode } from './types';

const storeCheckIntervalMs = 60_000;
const staleSyncAgeMs = 900_000;

/**
 * The page root: in the toast window only the toast; in the main window the launcher, kept for the
 * page's whole life, and the settings page, made afresh on each switch to settings.
 */
@Component({
  selector: 'kivo-root',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [LauncherPageComponent, SettingsPageComponent, ToastPageComponent],
  template: `
    @if (isToast) {
      <kivo-toast-page />
    } @else {
      <div class="screens">
        <kivo-launcher-page [attr.hidden]="mode() === 'launcher' ? null : ''" [hasTarget]="hasTarget()" />
        @if (mode() === 'settings') {
          <kivo-settings-page [info]="info()" />
        }
      </div>
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
    }
    .screens {
      display: flex;
      flex-direction: column;
      flex: 1 1 auto;
      min-height: 0;
    }
    .screens > * {
      flex: 1 1 auto;
      min-height: 0;
    }
    [hidden] {
      display: none !important;
    }
  `,
})
export class RootComponent {
  readonly isToast = location.hash === '#/toast';
  readonly mode = signal<LauncherMode>('launcher');
  readonly hasTarget = signal(false);
  readonly info = signal<AppInfo | null>(null);
  readonly browserPreview = signal(false);

  private readonly bridge = inject(Bridge);
  private readonly store = inject(SHELL_STORE);
  private readonly documentRoot = inject(DOCUMENT).documentElement;
  private readonly launcherPage = viewChild(LauncherPageComponent);
  private readonly settingsPage = viewChild(SettingsPageComponent);

  constructor() {
    if (this.isToast) {
      this.documentRoot.classList.add('toast');
      void this.applyTheme();
      return;
    }
    this.listen();
    const timer = setInterval(() => {
      this.store.touch();
      void this.store.syncIfStale(staleSyncAgeMs);
    }, storeCheckIntervalMs);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
    void this.refreshInfo().then(() => this.firstInfoRead());
    void this.store.init();
    void this.applyTheme();
  }

  private listen(): void {
    const subscriptions = new Subscriptions();
    const on = (event: string, handler: (payload: unknown) => void) =>
      subscriptions.add(this.bridge.on(event, handler));
    on('launcher:open', (payload) => this.launcherOpened(payload));
    on('launcher:hidden', () => this.launcherPage()?.hidden());
    on('account:changed', () => void this.store.init());
    on('sync:request', () => void this.store.sync());
    on('settings:changed', () => {
      void this.applyTheme();
      this.settingsPage()?.load();
    });
    on('shortcut:error', () => void this.refreshInfo());
    on('update:ready', (payload) => {
      const status = readPayload(updateStatusSchema, 'update:ready', payload);
      if (status) this.settingsPage()?.updateReady(status);
    });
    inject(DestroyRef).onDestroy(() => subscriptions.endAll());
  }

  private firstInfoRead(): void {
    if (this.browserPreview()) {
      this.hasTarget.set(true);
      this.launcherPage()?.opened();
    } else if (this.info()?.mode === 'settings') {
      // The native side may have shown the settings view before the page was listening.
      this.mode.set('settings');
    }
  }

  private launcherOpened(payload: unknown): void {
    const open = readPayload(launcherOpenPayloadSchema, 'launcher:open', payload);
    if (!open) return;
    // A settings page made by this very switch starts on its own.
    const existingSettings = this.settingsPage();
    this.mode.set(open.mode);
    this.hasTarget.set(open.hasTarget);
    if (open.mode === 'launcher') {
      this.launcherPage()?.opened();
    } else {
      void this.refreshInfo();
      existingSettings?.opened();
    }
  }

  /** Failures are left to the page's error handler. */
  private async refreshInfo(): Promise<void> {
    const info = await this.bridge.appInfo();
    this.info.set(info);
    this.browserPreview.set(info.platform === 'browser');
  }

  private applyTheme(): Promise<void> {
    return applyTheme(this.bridge, this.documentRoot);
  }
}
