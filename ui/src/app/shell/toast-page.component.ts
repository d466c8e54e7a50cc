import { ChangeDetectionStrategy, Component, DestroyRef, inject, input } from '@angular/core';
import { Bridge } from './bridge';
import { IconComponent } from './icon.component';
import { Subscriptions } from './subscriptions';
import { ToastFeed } from './toast-feed';

@Component({
  selector: 'kivo-toast-page',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [IconComponent],
  host: { '[class.overlay]': 'overlay()' },
  template: `
    @if (feed.toast(); as toast) {
      <div class="toast" [class.error]="toast.tone === 'error'" role="status" aria-live="polite">
        <kivo-icon [name]="toast.tone === 'error' ? 'alert' : 'check'" [size]="18" />
        <span>{{ toast.message }}</span>
      </div>
    }
  `,
  styles: `
    :host {
      display: flex;
      height: 100%;
    }
    .toast {
      display: flex;
      flex-direction: row;
      align-items: center;
      gap: var(--kivo-space-3);
      width: 100%;
      padding: var(--kivo-space-3) var(--kivo-space-4);
      background: var(--kivo-text);
      color: var(--kivo-bg);
      font-size: var(--kivo-text-md);
      animation: rise 0.16s ease-out;
    }
    .error kivo-icon {
      color: var(--kivo-danger);
    }
    :host(.overlay) {
      position: fixed;
      left: 0;
      right: 0;
      bottom: 24px;
      height: auto;
      justify-content: center;
      padding: 6px;
      pointer-events: none;
      z-index: 10;
    }
    /* Only the floating toast is a rounded card; in its own window it fills the strip. */
    :host(.overlay) .toast {
      max-width: 420px;
      border-radius: var(--kivo-radius);
      box-shadow: var(--kivo-shadow);
    }
    @keyframes rise {
      from {
        opacity: 0;
        transform: translateY(6px);
      }
    }
  `,
})
export class ToastPageComponent {
  /** True only where the toast floats over the page instead of filling its own window. */
  readonly overlay = input(false);
  protected readonly feed = new ToastFeed();

  constructor() {
    const subscriptions = new Subscriptions();
    subscriptions.add(inject(Bridge).on('toast:show', (payload) => this.feed.show(payload)));
    inject(DestroyRef).onDestroy(() => {
      subscriptions.endAll();
      this.feed.cancelTimer();
    });
  }
}
