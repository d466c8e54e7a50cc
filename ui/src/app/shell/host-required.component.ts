import { ChangeDetectionStrategy, Component } from '@angular/core';

/** Takes the root element's place when the page runs outside the desktop host. */
@Component({
  selector: 'kivo-root',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<p>This page needs the Kivo desktop host.</p>`,
  styles: `
    :host {
      display: block;
      padding: var(--kivo-space-5);
      color: var(--kivo-muted);
    }
  `,
})
export class HostRequiredComponent {}
