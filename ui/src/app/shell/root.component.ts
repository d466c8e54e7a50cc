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
import { PreviewBarComponent } from '../preview/preview-bar.component';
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
  imports: [LauncherPageComponent, PreviewBarComponent, SettingsPageComponent, ToastPageComponent],
  template: `
    @if (isToast) {
      <kivo-toast-page />
    } @else {
      @if (browserPreview()) {
        <kivo-preview-bar [mode]="mode()" (switched)="showView($event)" />
      }
      <div class="screens" [class.framed]="browserPreview()">
        <kivo-launcher-page [attr.hidden]="mode() === 'launcher' ? null : ''" [hasTarget]="hasTarget()" />
        @if (mode() === 'settings') {
          <kivo-settings-page [info]="info()" />
        }
      </div>
      @if (browserPreview()) {
        <kivo-toast-page [overlay]="true" />
      }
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
    /* In the browser preview the views sit in a frame, like the desktop's window. */
    .screens.framed {
      width: min(720px, calc(100% - 2 * var(--kivo-space-4)));
      margin: var(--kivo-space-4) auto;
      border: 1px solid var(--kivo-border);
      border-radius: var(--kivo-radius);
      box-shadow: var(--kivo-shadow);
      overflow: hidden;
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

  #launcherOpenSeen = false;
  readonly #bridge = inject(Bridge);
  readonly #store = inject(SHELL_STORE);
  readonly #documentRoot = inject(DOCUMENT).documentElement;
  private readonly launcherPage = viewChild(LauncherPageComponent);
  private readonly settingsPage = viewChild(SettingsPageComponent);

  constructor() {
    if (this.isToast) {
      this.#documentRoot.classList.add('toast');
      void this.applyTheme();
      return;
    }
    const listening = this.listen();
    const timer = setInterval(() => {
      this.#store.touch();
      void this.#store.syncIfStale(staleSyncAgeMs);
    }, storeCheckIntervalMs);
    inject(DestroyRef).onDestroy(() => clearInterval(timer));
    // Read only once the page is listening, so a showing is either in the answer or in an event.
    void listening.then(() => this.refreshInfo()).then(() => this.firstInfoRead());
    void this.#store.init();
    void this.applyTheme();
  }

  /** Subscribes to the native events; settles once every subscription has started or failed. */
  private listen(): Promise<unknown> {
    const subscriptions = new Subscriptions();
    const started: Promise<unknown>[] = [];
    const on = (event: string, handler: (payload: unknown) => void) => {
      const subscription = this.#bridge.on(event, handler);
      subscriptions.add(subscription);
      started.push(subscription.catch(() => undefined));
    };
    on('launcher:open', (payload) => this.launcherOpened(payload));
    on('launcher:hidden', () => this.launcherPage()?.hidden());
    on('account:changed', () => void this.#store.init());
    on('sync:request', () => void this.#store.sync());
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
    return Promise.all(started);
  }

  private firstInfoRead(): void {
    if (this.browserPreview()) {
      this.hasTarget.set(true);
      this.launcherPage()?.opened();
    } else if (this.info()?.mode === 'settings') {
      // The native side may have shown the settings view before the page was listening.
      this.mode.set('settings');
    } else if (this.info()?.launcherVisible && !this.#launcherOpenSeen) {
      // Or the launcher, with a "launcher:open" sent to nobody: open it as that event would have.
      this.hasTarget.set(this.info()?.hasTarget === true);
      this.launcherPage()?.opened();
    }
  }

  private launcherOpened(payload: unknown): void {
    const open = readPayload(launcherOpenPayloadSchema, 'launcher:open', payload);
    if (!open) return;
    this.#launcherOpenSeen = true;
    // A settings page made by this very switch starts on its own.
    const existingSettings = this.settingsPage();
    this.mode.set(open.mode);
    // The preview has no other window, and its launcher acts as if one waited for the text.
    this.hasTarget.set(open.hasTarget || this.browserPreview());
    if (open.mode === 'launcher') {
      this.launcherPage()?.opened();
    } else {
      void this.refreshInfo();
      existingSettings?.opened();
    }
  }

  /** The preview bar's switch; the launcher opens afresh each time the view returns to it. */
  protected showView(mode: LauncherMode): void {
    this.mode.set(mode);
    if (mode === 'launcher') {
      this.hasTarget.set(true);
      this.launcherPage()?.opened();
    }
  }

  /** Failures are left to the page's error handler. */
  private async refreshInfo(): Promise<void> {
    const info = await this.#bridge.appInfo();
    this.info.set(info);
    this.browserPreview.set(info.platform === 'browser');
  }

  private applyTheme(): Promise<void> {
    return applyTheme(this.#bridge, this.#documentRoot);
  }
}
