import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/** Stands in for the launcher screen until it is built; keeps the root's contract with it. */
@Component({
  selector: 'kivo-launcher-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<p class="placeholder">Launcher</p>`,
})
export class LauncherPageComponent {
  readonly hasTarget = input(true);

  opened(): void {
    // The launcher screen resets and reports itself ready here.
  }

  hidden(): void {
    // The launcher screen stops its pending actions here.
  }
}
