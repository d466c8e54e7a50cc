import {
  afterNextRender,
  afterRenderEffect,
  ChangeDetectionStrategy,
  Component,
  computed,
  ElementRef,
  inject,
  input,
  linkedSignal,
  output,
} from '@angular/core';
import type { DialogView } from '../actions/plan';
import { IconComponent } from '../shell/icon.component';
import { dialogHints, dialogKey, dialogRows, type DialogRow } from './dialog-rows';
import { KeyHintsComponent } from './key-hints.component';
import { OptionDirective } from './option.directive';
import { randomSuffix } from './random-id';

export interface DialogUse {
  text: string;
  alternate: boolean;
}

/** A record's details, a value or a table, whose rows can be inserted or copied. */
@Component({
  selector: 'kivo-info-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent, KeyHintsComponent, OptionDirective],
  host: {
    class: 'kivo-info-dialog',
    role: 'dialog',
    'aria-modal': 'true',
    tabindex: '-1',
    '[attr.aria-labelledby]': 'titleId',
    '(keydown)': 'onKey($event)',
  },
  template: `
    <header>
      <button type="button" class="back" aria-label="Back to the list" (click)="closed.emit()">
        <kivo-icon name="chevron-left" />
      </button>
      <h1 [id]="titleId">{{ title() }}</h1>
    </header>
    <div class="body">
      @switch (content().format) {
        @case ('text') {
          <div class="text" [id]="rowId(0)" (click)="use(0, false)">{{ rows()[0]?.value }}</div>
        }
        @case ('pairs') {
          <div class="pairs" role="listbox" [attr.aria-label]="title()" [attr.aria-activedescendant]="rowId(selected())">
            @for (row of rows(); track $index) {
              <div
                class="pair"
                [kivoOption]="$index === selected()"
                [id]="rowId($index)"
                (mousemove)="hover($index)"
                (click)="use($index, false)"
              >
                <span class="key">{{ row.cells[0] }}</span>
                <span class="value">{{ row.cells[1] }}</span>
                <button type="button" class="copy" [attr.aria-label]="'Copy ' + row.cells[0]" (click)="copyRow($event, $index)">
                  <kivo-icon name="copy" [size]="14" />
                </button>
              </div>
            }
          </div>
        }
        @case ('table') {
          <table>
            <thead>
              <tr>
                @for (column of columns(); track $index) {
                  <th>{{ column }}</th>
                }
              </tr>
            </thead>
            <tbody role="listbox" [attr.aria-label]="title()" [attr.aria-activedescendant]="rowId(selected())">
              @for (row of rows(); track $index) {
                <tr
                  [kivoOption]="$index === selected()"
                  [id]="rowId($index)"
                  (mousemove)="hover($index)"
                  (click)="use($index, false)"
                >
                  @for (cell of row.cells; track $index) {
                    <td>{{ cell }}</td>
                  }
                </tr>
              }
            </tbody>
          </table>
        }
      }
    </div>
    <kivo-key-hints [hints]="hints()" />
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100%;
      background: var(--kivo-bg);
      color: var(--kivo-text);
      font: var(--kivo-text-md) / 1.35 var(--kivo-font);
      outline: none;
    }
    header {
      display: flex;
      align-items: center;
      gap: var(--kivo-space-2);
      padding: var(--kivo-space-2) var(--kivo-space-3);
      border-bottom: 1px solid var(--kivo-border);
    }
    h1 {
      margin: 0;
      font-size: var(--kivo-text-lg);
      font-weight: 600;
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    .back,
    .copy {
      display: inline-flex;
      align-items: center;
      justify-content: center;
      padding: var(--kivo-space-1);
      border: none;
      border-radius: var(--kivo-radius-sm);
      background: transparent;
      cursor: pointer;
    }
    .back:hover,
    .copy:hover {
      background: var(--kivo-surface-2);
    }
    .body {
      flex: 1 1 auto;
      min-height: 0;
      overflow: auto;
      padding: var(--kivo-space-2) var(--kivo-space-3);
    }
    .text {
      padding: var(--kivo-space-3);
      border-radius: var(--kivo-radius-sm);
      white-space: pre-wrap;
      overflow-wrap: anywhere;
      background: var(--kivo-selected);
      color: var(--kivo-selected-text);
      cursor: pointer;
    }
    .pair {
      display: grid;
      grid-template-columns: minmax(110px, 38%) 1fr auto;
      align-items: center;
      gap: var(--kivo-space-3);
      padding: 6px var(--kivo-space-2);
      border-radius: var(--kivo-radius-sm);
      cursor: pointer;
    }
    .key {
      color: var(--kivo-muted);
      overflow-wrap: anywhere;
    }
    .value {
      font-weight: 500;
      overflow-wrap: anywhere;
    }
    .copy {
      visibility: hidden;
    }
    .pair:hover .copy,
    .pair.selected .copy {
      visibility: visible;
    }
    table {
      width: 100%;
      border-collapse: collapse;
    }
    th {
      text-align: left;
      font-size: var(--kivo-text-xs);
      font-weight: 600;
      text-transform: uppercase;
      letter-spacing: 0.04em;
      color: var(--kivo-muted);
      padding: 4px var(--kivo-space-2);
    }
    td {
      padding: 6px var(--kivo-space-2);
    }
    tr[role='option'] {
      cursor: pointer;
    }
    .selected,
    .selected .key {
      background: var(--kivo-selected);
      color: var(--kivo-selected-text);
    }
  `,
})
export class InfoDialogComponent {
  readonly title = input.required<string>();
  readonly content = input.required<DialogView>();
  readonly canInsert = input(true);
  readonly used = output<DialogUse>();
  readonly closed = output<void>();

  readonly titleId = `kivo-dialog-${randomSuffix()}`;
  protected readonly rows = computed<DialogRow[]>(() => dialogRows(this.content()));
  protected readonly columns = computed(() => {
    const content = this.content();
    return content.format === 'table' ? content.columns : [];
  });
  protected readonly hints = computed(() => dialogHints(this.rows().length, this.canInsert()));
  protected readonly selected = linkedSignal({ source: this.content, computation: () => 0 });

  constructor() {
    const host = inject<ElementRef<HTMLElement>>(ElementRef).nativeElement;
    afterNextRender(() => host.focus({ preventScroll: true }));
    // As in the list: the row the keys select stays in view. A text has one row, which the user
    // may scroll through freely.
    afterRenderEffect(() => {
      const index = this.selected();
      if (this.content().format === 'text') return;
      host.ownerDocument.getElementById(this.rowId(index))?.scrollIntoView({ block: 'nearest' });
    });
  }

  protected rowId(index: number): string {
    return `${this.titleId}-row-${index}`;
  }

  protected hover(index: number): void {
    if (this.selected() !== index) this.selected.set(index);
  }

  protected use(index: number, alternate: boolean): void {
    const row = this.rows()[index];
    if (row) this.used.emit({ text: row.value, alternate });
  }

  protected copyRow(event: MouseEvent, index: number): void {
    event.stopPropagation();
    this.use(index, true);
  }

  protected onKey(event: KeyboardEvent): void {
    const answer = dialogKey(event.key, event.shiftKey, this.selected(), this.rows().length);
    if (answer.type === 'none') return;
    event.preventDefault();
    if (answer.type === 'select') this.selected.set(answer.index);
    else if (answer.type === 'use') this.use(this.selected(), answer.alternate);
    else this.closed.emit();
  }
}
