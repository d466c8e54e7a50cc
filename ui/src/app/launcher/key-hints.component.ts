import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import type { KeyHint } from './entry-rules';

/** The bar of key caps and words under the launcher list and the record dialog. */
@Component({
  selector: 'kivo-key-hints',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { 'aria-hidden': 'true' },
  template: `
    @for (hint of hints(); track $index) {
      <span class="hint" [class.end]="hint.end">
        @for (key of hint.keys; track $index) {
          <kbd>{{ key }}</kbd>
        }
        {{ hint.word }}
      </span>
    }
  `,
  styles: `
    :host {
      display: flex;
      gap: var(--kivo-space-3);
      padding: 6px var(--kivo-space-4);
      border-top: 1px solid var(--kivo-border);
      background: var(--kivo-surface);
      color: var(--kivo-muted);
      font-size: var(--kivo-text-xs);
      white-space: nowrap;
      overflow: hidden;
    }
    .end {
      margin-left: auto;
    }
    kbd {
      font-family: var(--kivo-mono);
      padding: 0 4px;
      margin-right: 2px;
      border: 1px solid var(--kivo-border-strong);
      border-bottom-width: 2px;
      border-radius: 4px;
    }
  `,
})
export class KeyHintsComponent {
  readonly hints = input.required<readonly KeyHint[]>();
}
