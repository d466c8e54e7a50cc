import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

const paths: Readonly<Record<string, string>> = {
  alert: 'M12 3.5 2.5 20h19L12 3.5zM12 10v4.5M12 17.5v.01',
  check: 'M4.5 12.5l5 5L19.5 7',
};

/** A line icon on a 24 × 24 grid, stroked in the current text colour; unknown names draw nothing. */
@Component({
  selector: 'kivo-icon',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'kivo-icon', 'aria-hidden': 'true' },
  template: `
    <svg
      [attr.width]="size()"
      [attr.height]="size()"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      focusable="false"
    >
      @if (path(); as d) {
        <path [attr.d]="d" />
      }
    </svg>
  `,
  styles: `
    :host {
      display: inline-flex;
      flex: none;
      line-height: 0;
    }
  `,
})
export class IconComponent {
  readonly name = input.required<string>();
  readonly size = input(16);
  protected readonly path = computed(() => paths[this.name()] ?? null);
}
