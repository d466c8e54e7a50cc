import type { Unsubscribe } from './bridge';

/** Native event subscriptions held by one component, ended together when it goes away. */
export class Subscriptions {
  readonly #started: Promise<Unsubscribe>[] = [];

  add(subscription: Promise<Unsubscribe>): void {
    this.#started.push(subscription);
  }

  /** Each subscription ends once its start has given the ending function; a failed start has nothing to end. */
  endAll(): void {
    for (const subscription of this.#started.splice(0)) {
      subscription.then((end) => end()).catch(() => undefined);
    }
  }
}
