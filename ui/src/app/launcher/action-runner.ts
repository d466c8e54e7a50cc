import { MESSAGES, planAction, planResolved, type ActionOutcome, type DialogView } from '../actions/plan';
import type { CatalogRecord } from '../catalog/schemas';
import type { Library, LibraryItem } from '../library/library';
import { errorText, type Bridge } from '../shell/bridge';
import type { Banner } from './banner';

export type ActionBridge = Pick<Bridge, 'insertText' | 'copyText' | 'openUrl' | 'openDocument'>;

export interface ActionStore {
  library(): Library;
  recordUse(itemKey: string): void;
  resolve(catalogId: string, recordId: string): Promise<CatalogRecord>;
}

export interface OpenDialog {
  item: LibraryItem;
  title: string;
  content: DialogView;
}

/** What the running action reads from and writes to the launcher page. */
export interface ActionView {
  hasTarget(): boolean;
  generation(): number;
  setFeedback(feedback: Banner | null): void;
  openDialog(dialog: OpenDialog): void;
}

export const REFRESH_FAILED = 'This information could not be refreshed.';

interface Run {
  item: LibraryItem;
  alternate: boolean;
  generation: number;
}

/**
 * Carries out the outcome of a chosen item through the native commands. After every wait it goes
 * on only while the launcher has not been hidden or opened again since the action started.
 */
export class ActionRunner {
  readonly #bridge: ActionBridge;
  readonly #store: ActionStore;
  readonly #view: ActionView;
  readonly #clock: () => number;

  constructor(bridge: ActionBridge, store: ActionStore, view: ActionView, clock: () => number = Date.now) {
    this.#bridge = bridge;
    this.#store = store;
    this.#view = view;
    this.#clock = clock;
  }

  run(item: LibraryItem, alternate: boolean): Promise<void> {
    const run = { item, alternate, generation: this.#view.generation() };
    return this.execute(run, planAction(item, this.#store.library(), { now: this.#clock() }), 0);
  }

  /** Insert, or copy when Shift was held or no window waits for the text. */
  deliver(text: string, alternate: boolean): Promise<unknown> {
    return alternate || !this.#view.hasTarget() ? this.#bridge.copyText(text) : this.#bridge.insertText(text);
  }

  private current(run: Run): boolean {
    return this.#view.generation() === run.generation;
  }

  private async execute(run: Run, outcome: ActionOutcome, pass: number): Promise<void> {
    this.#view.setFeedback(null);
    try {
      await this.carryOut(run, outcome, pass);
    } catch (failure) {
      if (this.current(run)) this.#view.setFeedback({ tone: 'error', message: errorText(failure) });
    }
  }

  private async carryOut(run: Run, outcome: ActionOutcome, pass: number): Promise<void> {
    const { item } = run;
    switch (outcome.kind) {
      case 'open':
        return;
      case 'insert':
        this.#store.recordUse(item.key);
        await this.deliver(outcome.text, run.alternate);
        return;
      case 'copy':
        this.#store.recordUse(item.key);
        await this.#bridge.copyText(outcome.text);
        return;
      case 'openUrl':
        this.#store.recordUse(item.key);
        await this.#bridge.openUrl(outcome.url);
        return;
      case 'dialog':
        this.#store.recordUse(item.key);
        this.#view.openDialog({ item, title: outcome.title, content: outcome.content });
        return;
      case 'openDocument':
        return this.openDocument(run, outcome);
      case 'resolve':
        return this.resolve(run, outcome, pass);
      case 'refresh':
        return this.refresh(run, outcome, pass);
      case 'blocked':
        this.#view.setFeedback({ tone: 'warning', message: outcome.message });
        return;
    }
  }

  private async openDocument(run: Run, outcome: Extract<ActionOutcome, { kind: 'openDocument' }>): Promise<void> {
    const { document } = outcome;
    this.#view.setFeedback({ tone: 'busy', message: `Opening ${document.name}…` });
    await this.#bridge.openDocument(outcome.catalogId, document.id, document.fileName, document.sha256);
    if (this.current(run)) this.#view.setFeedback(null);
    this.#store.recordUse(run.item.key);
  }

  private async resolve(run: Run, outcome: Extract<ActionOutcome, { kind: 'resolve' }>, pass: number): Promise<void> {
    this.#view.setFeedback({ tone: 'busy', message: 'Getting the current value…' });
    const record = await this.#store.resolve(outcome.catalogId, outcome.recordId);
    if (!this.current(run)) return;
    await this.replan(run, pass, (item, library) => planResolved(item, library, record, { now: this.#clock() }));
  }

  private async refresh(run: Run, outcome: Extract<ActionOutcome, { kind: 'refresh' }>, pass: number): Promise<void> {
    if (pass > 0) {
      this.#view.setFeedback({ tone: 'warning', message: REFRESH_FAILED });
      return;
    }
    this.#view.setFeedback({ tone: 'busy', message: 'Checking for current information…' });
    const fresh = new Map<string, CatalogRecord>();
    for (const recordId of outcome.recordIds) {
      fresh.set(recordId, await this.#store.resolve(outcome.catalogId, recordId));
    }
    if (!this.current(run)) return;
    await this.replan(run, pass, (item, library) => planAction(item, library, { now: this.#clock(), fresh }));
  }

  /**
   * A sync may have changed the library while the records were fetched: plan the item as it is
   * now, and refuse when its catalog is no longer usable.
   */
  private replan(run: Run, pass: number, plan: (item: LibraryItem, library: Library) => ActionOutcome): Promise<void> {
    const library = this.#store.library();
    const item = library.item(run.item.key);
    const next = item ? plan(item, library) : ({ kind: 'blocked', message: MESSAGES.itemChanged } as const);
    return this.execute({ ...run, item: item ?? run.item }, next, pass + 1);
  }
}
