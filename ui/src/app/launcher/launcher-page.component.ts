import {
  afterNextRender,
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  Injector,
  input,
  signal,
  viewChild,
} from '@angular/core';
import { Bridge } from '../shell/bridge';
import { IconComponent } from '../shell/icon.component';
import { CatalogStore } from '../store/catalog-store';
import { ActionRunner, type OpenDialog } from './action-runner';
import { bannerIcons, emptyListMessage, statusBanner, type Banner } from './banner';
import type { LauncherEntry } from './entry-rules';
import { InfoDialogComponent, type DialogUse } from './info-dialog.component';
import { LauncherComponent } from './launcher.component';

/** A launcher opening syncs when the last attempt is at least this old. */
export const OPENING_SYNC_AGE_MS = 300_000;

/** The launcher view of the main window: the list, its banner, the chosen actions and the dialog. */
@Component({
  selector: 'kivo-launcher-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent, InfoDialogComponent, LauncherComponent],
  host: { class: 'launcher-page', '(document:keydown)': 'onDocumentKey($event)' },
  template: `
    <kivo-launcher
      [hidden]="dialog() !== null"
      [library]="store.library()"
      [pinned]="store.pinned()"
      [recent]="store.recent()"
      [hasTarget]="hasTarget()"
      [emptyMessage]="emptyMessage()"
      (activated)="run($event.entry, $event.alternate)"
      (closed)="close()"
      (pinToggled)="store.togglePin($event.key)"
    >
      <div launcherBanner>
        @if (banner(); as shown) {
          <div class="banner" [class]="shown.tone" role="status" aria-live="polite">
            <kivo-icon [class.spin]="shown.tone === 'busy'" [name]="icons[shown.tone]" />
            <span class="message">{{ shown.message }}</span>
            @if (shown.action; as action) {
              <button type="button" (click)="action.run()">{{ action.label }}</button>
            }
          </div>
        }
      </div>
    </kivo-launcher>
    @if (dialog(); as open) {
      <kivo-info-dialog
        [title]="open.title"
        [content]="open.content"
        [canInsert]="hasTarget()"
        (used)="useDialogValue(open, $event)"
        (closed)="closeDialog()"
      />
    }
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
    }
    :host > * {
      flex: 1 1 auto;
      min-height: 0;
    }
    [hidden] {
      display: none !important;
    }
    .banner {
      display: flex;
      align-items: center;
      gap: var(--kivo-space-2);
      margin: 8px 12px 0;
      padding: var(--kivo-space-2) var(--kivo-space-3);
      border-radius: var(--kivo-radius-sm);
      font-size: var(--kivo-text-sm);
      background: var(--kivo-info-bg);
    }
    .banner.warning {
      background: var(--kivo-warning-bg);
      color: var(--kivo-warning);
    }
    .banner.error {
      background: var(--kivo-danger-bg);
      color: var(--kivo-danger);
    }
    .message {
      flex: 1 1 auto;
      min-width: 0;
    }
    .banner button {
      padding: 2px var(--kivo-space-2);
      border: 1px solid currentColor;
      border-radius: var(--kivo-radius-sm);
      background: transparent;
      cursor: pointer;
    }
    .spin {
      animation: spin 1s linear infinite;
    }
    @keyframes spin {
      to {
        transform: rotate(360deg);
      }
    }
  `,
})
export class LauncherPageComponent {
  readonly hasTarget = input(true);

  protected readonly store = inject(CatalogStore);
  protected readonly icons = bannerIcons;
  protected readonly dialog = signal<OpenDialog | null>(null);
  protected readonly feedback = signal<Banner | null>(null);
  protected readonly banner = computed(
    () => this.feedback() ?? statusBanner(this.store.status(), this.store.catalogs(), () => this.showSettings()),
  );
  protected readonly emptyMessage = computed(() =>
    emptyListMessage(this.store.status(), this.store.catalogs(), this.store.notices()),
  );

  readonly #bridge = inject(Bridge);
  readonly #injector = inject(Injector);
  private readonly launcher = viewChild.required(LauncherComponent);
  // Moved on by every opening and hiding; a waiting action goes on only while it is unchanged.
  #generation = 0;
  readonly #runner = new ActionRunner(this.#bridge, this.store, {
    hasTarget: () => this.hasTarget(),
    generation: () => this.#generation,
    setFeedback: (feedback) => this.feedback.set(feedback),
    openDialog: (dialog) => this.dialog.set(dialog),
  });

  opened(): void {
    this.#generation++;
    this.dialog.set(null);
    this.feedback.set(null);
    this.store.touch();
    void this.store.syncIfStale(OPENING_SYNC_AGE_MS);
    this.launcher().reset();
    afterNextRender(
      () => {
        this.launcher().focus();
        this.#bridge.launcherReady().catch(() => undefined);
      },
      { injector: this.#injector },
    );
  }

  hidden(): void {
    this.#generation++;
  }

  close(): void {
    void this.#bridge.dismiss();
  }

  run(entry: LauncherEntry, alternate: boolean): void {
    void this.#runner.run(entry.item, alternate);
  }

  /** Not awaited: a failure here goes to the page's error handler, not the banner. */
  useDialogValue(dialog: OpenDialog, use: DialogUse): void {
    void this.#runner.deliver(use.text, use.alternate);
    this.store.recordUse(dialog.item.key);
  }

  closeDialog(): void {
    this.dialog.set(null);
    afterNextRender(() => this.launcher().focus(), { injector: this.#injector });
  }

  protected onDocumentKey(event: KeyboardEvent): void {
    if ((event.ctrlKey || event.metaKey) && event.key === ',') {
      event.preventDefault();
      this.showSettings();
    }
  }

  private showSettings(): void {
    void this.#bridge.showSettings();
  }
}
