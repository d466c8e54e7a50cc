import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import type { LauncherMode } from '../shell/types';

/** The strip above the views in the browser preview: what this page is, and a switch between the views. */
@Component({
  selector: 'kivo-preview-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { role: 'region', 'aria-label': 'Browser preview' },
  template: `
    <strong class="title">Browser preview</strong>
    <span class="note">Fictional demo data. Nothing is inserted into other apps.</span>
    <nav class="views" aria-label="Views">
      @for (view of views; track view.mode) {
        <button type="button" [attr.aria-pressed]="mode() === view.mode" (click)="switched.emit(view.mode)">
          {{ view.label }}
        </button>
      }
    </nav>
  `,
  styles: `
    :host {
      display: flex;
      flex-wrap: wrap;
      align-items: center;
      gap: var(--kivo-space-2) var(--kivo-space-4);
      padding: var(--kivo-space-2) var(--kivo-space-4);
      background: var(--kivo-surface-2);
      border-bottom: 1px solid var(--kivo-border);
      font-size: var(--kivo-text-sm);
    }
    .note {
      color: var(--kivo-muted);
    }
    .views {
      display: flex;
      gap: var(--kivo-space-1);
      margin-left: auto;
    }
    button {
      padding: 4px 12px;
      border: 1px solid var(--kivo-border-strong);
      border-radius: var(--kivo-radius-sm);
      background: var(--kivo-bg);
      cursor: pointer;
    }
    button[aria-pressed='true'] {
      background: var(--kivo-accent);
      border-color: var(--kivo-accent);
      color: var(--kivo-accent-contrast);
    }
  `,
})
export class PreviewBarComponent {
  readonly mode = input.required<LauncherMode>();
  readonly switched = output<LauncherMode>();

  protected readonly views: readonly { mode: LauncherMode; label: string }[] = [
    { mode: 'launcher', label: 'Launcher' },
    { mode: 'settings', label: 'Settings' },
  ];
}
