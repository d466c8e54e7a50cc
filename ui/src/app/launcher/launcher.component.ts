import {
  afterRenderEffect,
  ChangeDetectionStrategy,
  Component,
  computed,
  DOCUMENT,
  ElementRef,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';
import type { Library, LibraryItem } from '../library/library';
import { IconComponent } from '../shell/icon.component';
import { itemIcon, launcherHints, type LauncherEntry } from './entry-rules';
import { KeyHintsComponent } from './key-hints.component';
import { OptionDirective } from './option.directive';
import { LauncherViewModel } from './launcher-view-model';
import { randomSuffix } from './random-id';

export interface LauncherActivation {
  entry: LauncherEntry;
  alternate: boolean;
}

/** The search box, the sectioned list and the key hints; the chosen entry goes to the parent. */
@Component({
  selector: 'kivo-launcher',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent, KeyHintsComponent, OptionDirective],
  host: { class: 'kivo-launcher' },
  template: `
    <div class="top">
      <kivo-icon class="search-icon" name="search" [size]="18" />
      @if (vm.breadcrumb().length > 0) {
        <nav class="crumbs" aria-label="Location">
          <button type="button" class="pill" tabindex="-1" (click)="goTo(0)">All</button>
          @for (crumb of vm.breadcrumb(); track crumb.key; let level = $index, last = $last) {
            <kivo-icon name="chevron-right" [size]="12" />
            @if (last) {
              <span class="pill current" aria-current="location">{{ crumb.label }}</span>
            } @else {
              <button type="button" class="pill" tabindex="-1" (click)="goTo(level + 1)">{{ crumb.label }}</button>
            }
          }
        </nav>
      }
      <input
        #search
        class="search"
        type="text"
        autocomplete="off"
        autocapitalize="off"
        spellcheck="false"
        role="combobox"
        aria-autocomplete="list"
        aria-expanded="true"
        [attr.aria-controls]="listId"
        [attr.aria-activedescendant]="vm.selected()?.id ?? null"
        [attr.aria-label]="placeholder()"
        [placeholder]="visiblePlaceholder()"
        [value]="vm.query()"
        (input)="onInput($event)"
        (keydown)="onKey($event)"
      />
    </div>
    <ng-content select="[launcherBanner]" />
    <div class="list" role="listbox" [id]="listId" [attr.aria-label]="vm.searching() ? 'Search results' : 'Catalog items'">
      @for (section of vm.sections(); track section.kind) {
        @if (section.title && section.entries.length > 0) {
          <div class="section-title" role="presentation">{{ section.title }}</div>
        }
        @for (entry of section.entries; track entry.section + '/' + entry.item.key) {
          <div
            class="row"
            [kivoOption]="entry === vm.selected()"
            [id]="entry.id"
            (mousemove)="hover(entry)"
            (click)="click(entry, $event)"
          >
            <span class="glyph">
              @if (entry.item.icon) {
                <span class="emoji">{{ entry.item.icon }}</span>
              } @else {
                <kivo-icon [name]="icon(entry.item)" [size]="18" />
              }
            </span>
            <span class="text">
              <span class="label">{{ entry.item.label }}</span>
              <span class="detail">
                @if (entry.location) {
                  {{ entry.location }} <span aria-hidden="true">·</span>
                }
                {{ entry.detail }}
              </span>
            </span>
            @if (entry.pinned) {
              <kivo-icon class="pin" name="pin" [size]="14" />
              <span class="visually-hidden">Pinned</span>
            }
            <kivo-icon class="kind" [name]="entry.container ? 'chevron-right' : icon(entry.item)" [size]="14" />
          </div>
        }
      }
      @if (vm.entries().length === 0) {
        <div class="status">{{ statusLine() }}</div>
      }
    </div>
    <kivo-key-hints [hints]="hints()" />
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      min-height: 0;
      background: var(--kivo-bg);
      color: var(--kivo-text);
      font-family: var(--kivo-font);
      font-size: var(--kivo-text-md);
      line-height: 1.35;
    }
    .top {
      display: flex;
      flex-wrap: wrap;
      align-items: center;
      gap: var(--kivo-space-2);
      padding: var(--kivo-space-3) var(--kivo-space-4);
      border-bottom: 1px solid var(--kivo-border);
    }
    .search-icon {
      color: var(--kivo-muted);
    }
    .crumbs {
      display: flex;
      align-items: center;
      gap: var(--kivo-space-1);
      max-width: 60%;
      min-width: 0;
      color: var(--kivo-muted);
    }
    .pill {
      max-width: 160px;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
      padding: 2px var(--kivo-space-2);
      border: none;
      border-radius: 999px;
      background: var(--kivo-surface-2);
      font-size: var(--kivo-text-sm);
      cursor: pointer;
    }
    .pill.current {
      background: var(--kivo-selected);
      color: var(--kivo-selected-text);
      cursor: default;
    }
    .search {
      flex: 1 1 160px;
      min-width: 120px;
      border: none;
      outline: none;
      background: transparent;
      font-size: var(--kivo-text-lg);
      padding: 2px 0;
    }
    .search:focus-visible {
      box-shadow: none;
    }
    .list {
      flex: 1 1 auto;
      min-height: 0;
      overflow-y: auto;
      padding: var(--kivo-space-2);
    }
    .section-title {
      padding: var(--kivo-space-2) var(--kivo-space-2) var(--kivo-space-1);
      font-size: var(--kivo-text-xs);
      font-weight: 600;
      text-transform: uppercase;
      letter-spacing: 0.04em;
      color: var(--kivo-muted);
    }
    .row {
      display: flex;
      align-items: center;
      gap: var(--kivo-space-3);
      padding: 7px var(--kivo-space-2);
      border-radius: var(--kivo-radius-sm);
      user-select: none;
      cursor: pointer;
    }
    .row.selected {
      background: var(--kivo-selected);
      color: var(--kivo-selected-text);
    }
    .glyph {
      display: inline-flex;
      flex: none;
      align-items: center;
      justify-content: center;
      width: 28px;
      height: 28px;
      border-radius: var(--kivo-radius-sm);
      background: var(--kivo-surface-2);
      color: var(--kivo-muted);
    }
    .emoji {
      font-size: 16px;
      line-height: 1;
      font-family: 'Segoe UI Emoji', 'Apple Color Emoji', 'Noto Color Emoji', var(--kivo-font);
    }
    .selected .glyph {
      background: var(--kivo-bg);
      color: var(--kivo-accent);
    }
    .text {
      display: flex;
      flex-direction: column;
      flex: 1 1 auto;
      min-width: 0;
    }
    .label,
    .detail {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .label {
      font-weight: 500;
    }
    .detail {
      font-size: var(--kivo-text-sm);
      color: var(--kivo-muted);
    }
    .selected .detail {
      color: inherit;
      opacity: 0.8;
    }
    .pin,
    .kind {
      color: var(--kivo-muted);
    }
    .selected .kind {
      color: var(--kivo-accent);
    }
    .status {
      padding: var(--kivo-space-5) var(--kivo-space-4);
      text-align: center;
      color: var(--kivo-muted);
    }
    .visually-hidden {
      position: absolute;
      width: 1px;
      height: 1px;
      overflow: hidden;
      clip: rect(0 0 0 0);
      white-space: nowrap;
    }
  `,
})
export class LauncherComponent {
  readonly library = input.required<Library>();
  readonly pinned = input<readonly string[]>([]);
  readonly recent = input<readonly string[]>([]);
  readonly hasTarget = input(true);
  readonly placeholder = input('Search catalogs');
  readonly emptyMessage = input('No catalogs are available yet.');
  readonly activated = output<LauncherActivation>();
  readonly closed = output<void>();
  readonly pinToggled = output<LibraryItem>();

  readonly vm = new LauncherViewModel({ library: this.library, pinned: this.pinned, recent: this.recent });
  readonly listId = `kivo-list-${randomSuffix()}`;
  protected readonly icon = itemIcon;

  private readonly search = viewChild.required<ElementRef<HTMLInputElement>>('search');
  readonly #document = inject(DOCUMENT);

  protected readonly visiblePlaceholder = computed(() => {
    const folder = this.vm.folder();
    return folder ? `Search in ${folder.label}` : this.placeholder();
  });
  protected readonly hints = computed(() =>
    launcherHints({
      selected: this.vm.selected(),
      hasTarget: this.hasTarget(),
      inFolder: this.vm.path().length > 0,
      queryEmpty: this.vm.query() === '',
    }),
  );
  protected readonly statusLine = computed(() => {
    if (this.vm.searching()) return `No matches for “${this.vm.query()}”.`;
    return this.library().catalogCount === 0 ? this.emptyMessage() : 'This folder is empty.';
  });

  constructor() {
    // Keeps the selected row in view once the list shows it.
    afterRenderEffect(() => {
      const id = this.vm.selected()?.id;
      if (id) this.#document.getElementById(id)?.scrollIntoView({ block: 'nearest' });
    });
  }

  reset(): void {
    this.vm.reset();
    this.focus();
  }

  focus(): void {
    this.search().nativeElement.focus({ preventScroll: true });
  }

  protected goTo(levels: number): void {
    this.vm.goTo(levels);
    this.focus();
  }

  protected onInput(event: Event): void {
    this.vm.setQuery((event.target as HTMLInputElement).value);
  }

  protected onKey(event: KeyboardEvent): void {
    const box = event.target as HTMLInputElement;
    const answer = this.vm.handleKey({
      key: event.key,
      shift: event.shiftKey,
      ctrl: event.ctrlKey,
      meta: event.metaKey,
      composing: event.isComposing,
      caretAtEnd: box.selectionStart === box.value.length,
    });
    if (answer.type === 'none') return;
    event.preventDefault();
    if (answer.type === 'activate') this.activated.emit({ entry: answer.entry, alternate: answer.alternate });
    else if (answer.type === 'close') this.closed.emit();
    else if (answer.type === 'togglePin') this.pinToggled.emit(answer.item);
  }

  protected hover(entry: LauncherEntry): void {
    const index = this.vm.entries().indexOf(entry);
    if (index !== this.vm.selectedIndex()) this.vm.select(index);
  }

  protected click(entry: LauncherEntry, event: MouseEvent): void {
    const answer = this.vm.activate(entry, event.shiftKey);
    if (answer.type === 'activate') this.activated.emit({ entry: answer.entry, alternate: answer.alternate });
    this.focus();
  }
}
