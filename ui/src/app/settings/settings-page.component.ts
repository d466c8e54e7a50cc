import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  ErrorHandler,
  Injector,
  afterNextRender,
  computed,
  inject,
  input,
  viewChild,
} from '@angular/core';
import '../catalog/zod-config';
import * as z from 'zod/mini';
import { Bridge } from '../shell/bridge';
import { IconComponent } from '../shell/icon.component';
import type { AppInfo, InsertMethod, UpdateStatus } from '../shell/types';
import { CatalogStore } from '../store/catalog-store';
import { SettingsScreen, closesWindow } from './settings-screen';
import { DEFAULT_SHORTCUT, shortcutLabel } from './shortcut';
import { catalogLine, storeNotice, syncLine, terminalNote, updateLine } from './texts';

const insertMethods: readonly { value: InsertMethod; label: string; detail: string }[] = [
  { value: 'auto', label: 'Automatic', detail: 'Types short text and pastes longer or multi-line text. Recommended.' },
  { value: 'type', label: 'Always type', detail: 'Never touches the clipboard. Slower for long text; line breaks are typed as Enter.' },
  { value: 'paste', label: 'Always paste', detail: 'Fastest. Your clipboard is restored right after pasting.' },
];

const themeSchema = z.enum(['system', 'light', 'dark']);

/** The settings view of the main window; made on each switch to settings, dropped on the switch back. */
@Component({
  selector: 'kivo-settings-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent],
  host: { class: 'settings-page', '(document:keydown)': 'documentKey($event)' },
  templateUrl: './settings-page.component.html',
  styleUrl: './settings-page.component.css',
})
export class SettingsPageComponent {
  readonly info = input<AppInfo | null>(null);

  readonly #errorHandler = inject(ErrorHandler);
  readonly #injector = inject(Injector);
  private readonly signInButton = viewChild<ElementRef<HTMLButtonElement>>('signIn');
  private readonly recorder = viewChild<ElementRef<HTMLButtonElement>>('recorder');

  protected readonly screen = new SettingsScreen(inject(Bridge), inject(CatalogStore), (failure) =>
    this.#errorHandler.handleError(failure),
  );
  protected readonly store = this.screen.store;
  protected readonly settings = this.screen.settings;
  protected readonly pairing = this.screen.pairing.state;
  protected readonly insertMethods = insertMethods;
  protected readonly signedIn = computed(() => this.store.account()?.signedIn === true);
  protected readonly shortcutLabel = computed(() =>
    shortcutLabel(this.settings()?.shortcut ?? DEFAULT_SHORTCUT, this.info()?.platform),
  );
  protected readonly terminalNote = computed(() => terminalNote(this.info()?.platform));
  protected readonly canReset = computed(() => {
    const shortcut = this.settings()?.shortcut;
    return shortcut !== undefined && shortcut !== DEFAULT_SHORTCUT;
  });
  protected readonly syncLine = computed(() => syncLine(this.store.status(), this.store.now()));
  protected readonly updateLine = computed(() =>
    updateLine(this.info(), this.screen.updateStatus(), this.screen.checked()),
  );
  protected readonly canCheckForUpdates = computed(
    () => this.info()?.updaterConfigured === true && this.screen.updateStatus()?.managed !== true,
  );
  protected readonly storeNotice = computed(() => storeNotice(this.store.status()));
  protected readonly showNotices = computed(() => this.store.status().state !== 'signedOut');
  protected readonly catalogLine = catalogLine;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.screen.dispose());
    void this.screen.load();
    this.opened();
  }

  opened(): void {
    afterNextRender(() => this.signInButton()?.nativeElement.focus(), { injector: this.#injector });
    void this.screen.refreshUpdateStatus();
  }

  load(): void {
    void this.screen.load();
  }

  updateReady(status: UpdateStatus): void {
    this.screen.updateReady(status);
  }

  protected documentKey(event: KeyboardEvent): void {
    if (closesWindow(event, this.screen.recording())) this.screen.dismiss();
  }

  /** The undecorated window moves by its title bar; its own buttons keep their clicks. */
  protected titleBarPressed(event: MouseEvent): void {
    const onButton = event.target instanceof Element && event.target.closest('button') !== null;
    if (event.button === 0 && !onButton) this.screen.startDragging();
  }

  protected startRecording(): void {
    this.screen.startRecording();
    setTimeout(() => this.recorder()?.nativeElement.focus(), 0);
  }

  protected recorderKey(event: KeyboardEvent): void {
    event.preventDefault();
    event.stopPropagation();
    this.screen.recordKey(event, this.info()?.platform);
  }

  protected themeChosen(value: string): void {
    const theme = themeSchema.safeParse(value);
    if (theme.success) void this.screen.update({ theme: theme.data });
  }

  protected checkedOf(event: Event): boolean {
    return (event.target as HTMLInputElement).checked;
  }
}
