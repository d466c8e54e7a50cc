import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import type { AppInfo, UpdateStatus } from '../types';

/** Stands in for the settings screen until it is built; keeps the root's contract with it. */
@Component({
  selector: 'kivo-settings-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'settings-page' },
  template: `<p class="placeholder">Settings</p>`,
})
export class SettingsPageComponent {
  readonly info = input<AppInfo | null>(null);

  opened(): void {
    // The settings screen focuses its first control and reads the update status here.
  }

  load(): void {
    // The settings screen reads the settings again here.
  }

  updateReady(status: UpdateStatus): void {
    // The settings screen keeps the status to offer the restart.
  }
}
