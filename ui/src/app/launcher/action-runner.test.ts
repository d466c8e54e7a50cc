import '../catalog/test-setup';
import { describe, expect, it, vi } from 'vitest';
import { documentOf, record } from '../catalog/test-fixtures';
import type { CatalogRecord } from '../catalog/schemas';
import type { Library } from '../library/library';
import { ResolveError } from '../store/resolve';
import { ActionRunner, REFRESH_FAILED, type OpenDialog } from './action-runner';
import type { Banner } from './banner';
import { action, library, source } from './test-library';

const NOW = Date.parse('2030-06-01T00:00:00Z');
const PAST = '2030-01-01T00:00:00Z';
const FUTURE = '2031-01-01T00:00:00Z';

function tools(): Library {
  return library(
    source(
      'c',
      [
        action('hello', null, 1, { type: 'insertText', text: 'Hello {{title}}' }, { recordId: 'r1' }),
        action('copier', null, 2, { type: 'copyText', text: 'Copy' }),
        action('site', null, 3, { type: 'openUrl', url: 'https://example.test/{{title}}' }, { recordId: 'r1' }),
        action('card', null, 4, { type: 'showDialog', content: { format: 'record' } }, { recordId: 'r1' }),
        action('manual', null, 5, { type: 'openDocument', documentId: 'd1' }),
        action('price', null, 6, { type: 'resolveValue', template: 'Now {{title}}', then: 'insert' }, { recordId: 'r1' }),
        action('stale', null, 7, { type: 'insertText', text: '{{sup.title}}' }, { recordId: 'old' }),
        action('lost', null, 8, { type: 'insertText', text: '{{gone}}' }),
      ],
      {
        records: [
          record('r1', {}, { title: 'Widget' }),
          record('old', { sup: { type: 'reference', recordId: 'r1' } }, { expiresAt: PAST }),
          record('other', {}, { expiresAt: PAST }),
        ],
        documents: [documentOf('d1', { name: 'Manual' })],
      },
    ),
  );
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup({ hasTarget = true } = {}) {
  let lib = tools();
  const log: string[] = [];
  const bridge = {
    insertText: vi.fn(async (text: string) => {
      log.push(`insert ${text}`);
      return { result: 'inserted', method: 'type', clipboardPreserved: true } as const;
    }),
    copyText: vi.fn(async (text: string) => void log.push(`copy ${text}`)),
    openUrl: vi.fn(async (url: string) => void log.push(`url ${url}`)),
    openDocument: vi.fn(async (...args: string[]): Promise<void> => void log.push(`document ${args.join(' ')}`)),
  };
  const fresh = new Map<string, CatalogRecord | Error | Promise<CatalogRecord>>();
  const store = {
    library: () => lib,
    recordUse: vi.fn((key: string) => void log.push(`use ${key}`)),
    resolve: vi.fn(async (_catalogId: string, recordId: string) => {
      log.push(`resolve ${recordId}`);
      const answer = fresh.get(recordId);
      if (answer instanceof Error) throw answer;
      return answer ?? record(recordId);
    }),
  };
  const feedback: (Banner | null)[] = [];
  const dialogs: OpenDialog[] = [];
  let generation = 0;
  const view = {
    hasTarget: () => hasTarget,
    generation: () => generation,
    setFeedback: (banner: Banner | null) => void feedback.push(banner),
    openDialog: (dialog: OpenDialog) => void dialogs.push(dialog),
  };
  const runner = new ActionRunner(bridge, store, view, () => NOW);
  const run = (key: string, alternate = false) => runner.run(lib.item(`c/${key}`)!, alternate);
  const banner = () => feedback.at(-1) ?? null;
  // A sync replaces the store's library while an action waits.
  const replaceLibrary = (next: Library) => void (lib = next);
  return { run, runner, log, bridge, fresh, feedback, dialogs, banner, hide: () => generation++, replaceLibrary };
}

describe('carrying out outcomes', () => {
  const deliveries: [string, boolean, boolean, string][] = [
    ['Enter with a target inserts', true, false, 'insert Hello Widget'],
    ['Shift+Enter copies even with a target', true, true, 'copy Hello Widget'],
    ['Enter without a target copies', false, false, 'copy Hello Widget'],
  ];
  for (const [name, hasTarget, alternate, command] of deliveries) {
    it(name, async () => {
      const { run, log, banner } = setup({ hasTarget });
      await run('hello', alternate);
      expect(log).toEqual(['use c/hello', command]);
      expect(banner()).toBeNull();
    });
  }

  it('copies, opens links and opens dialogs, recording each use first', async () => {
    const { run, log, dialogs } = setup();
    await run('copier');
    await run('site');
    await run('card');
    expect(log).toEqual(['use c/copier', 'copy Copy', 'use c/site', 'url https://example.test/Widget', 'use c/card']);
    expect(dialogs).toEqual([{ item: expect.objectContaining({ key: 'c/card' }), title: 'card', content: { format: 'pairs', pairs: [{ key: 'Name', value: 'Widget' }] } }]);
  });

  it('shows a blocked outcome as a warning and runs nothing', async () => {
    const { run, log, banner } = setup();
    await run('lost');
    expect(log).toEqual([]);
    expect(banner()).toEqual({ tone: 'warning', message: 'This item is missing information (gone). Ask the catalog owner to update it.' });
  });

  it('records an insert that fails, and shows the failure', async () => {
    const { run, log, bridge, banner } = setup();
    bridge.insertText.mockRejectedValueOnce('The target window was closed.');
    await run('hello');
    expect(log).toEqual(['use c/hello']);
    expect(banner()).toEqual({ tone: 'error', message: 'The target window was closed.' });
    bridge.copyText.mockRejectedValueOnce({ code: 'x', message: 'No clipboard.' });
    await run('copier');
    expect(banner()).toEqual({ tone: 'error', message: 'No clipboard.' });
    bridge.openUrl.mockRejectedValueOnce(42);
    await run('site');
    expect(banner()).toEqual({ tone: 'error', message: 'Something went wrong.' });
  });
});

describe('documents', () => {
  it('shows progress, then clears it and records the use once opened', async () => {
    const { run, log, feedback } = setup();
    await run('manual');
    expect(feedback).toEqual([null, { tone: 'busy', message: 'Opening Manual…' }, null]);
    expect(log).toEqual([`document c d1 d1.pdf ${'a'.repeat(64)}`, 'use c/manual']);
  });

  it('a document that fails to open is not recorded', async () => {
    const { run, log, bridge, banner } = setup();
    bridge.openDocument.mockRejectedValueOnce('The download failed.');
    await run('manual');
    expect(log).toEqual([]);
    expect(banner()).toEqual({ tone: 'error', message: 'The download failed.' });
  });

  it('once hidden, the opened document is recorded but the banner is left alone', async () => {
    const { run, log, bridge, feedback, hide } = setup();
    const opening = deferred<void>();
    bridge.openDocument.mockReturnValueOnce(opening.promise);
    const running = run('manual');
    hide();
    opening.resolve();
    await running;
    expect(feedback.at(-1)).toEqual({ tone: 'busy', message: 'Opening Manual…' });
    expect(log).toEqual(['use c/manual']);
  });
});

describe('current values', () => {
  it('resolves the record, then plans and carries out the fresh outcome', async () => {
    const { run, log, fresh, feedback } = setup();
    fresh.set('r1', record('r1', {}, { title: 'Fresh widget' }));
    await run('price');
    expect(log).toEqual(['resolve r1', 'use c/price', 'insert Now Fresh widget']);
    expect(feedback).toEqual([null, { tone: 'busy', message: 'Getting the current value…' }, null]);
  });

  it('a fresh record that is not current is refused', async () => {
    const { run, fresh, banner, log } = setup();
    fresh.set('r1', record('r1', {}, { title: 'Widget', effectiveAt: FUTURE }));
    await run('price');
    expect(log).toEqual(['resolve r1']);
    expect(banner()).toEqual({
      tone: 'warning',
      message: 'The current published information for “Widget” is not valid right now. Ask the catalog owner to update it.',
    });
  });

  it('a failed resolve shows its sentence', async () => {
    const { run, fresh, banner } = setup();
    fresh.set('r1', new ResolveError('This information is no longer available to you.'));
    await run('price');
    expect(banner()).toEqual({ tone: 'error', message: 'This information is no longer available to you.' });
  });

  it('a launcher hidden while waiting drops the answer silently', async () => {
    const { run, fresh, log, feedback, hide } = setup();
    const waiting = deferred<CatalogRecord>();
    fresh.set('r1', waiting.promise);
    const running = run('price');
    hide();
    waiting.resolve(record('r1'));
    await running;
    expect(log).toEqual(['resolve r1']);
    expect(feedback).toEqual([null, { tone: 'busy', message: 'Getting the current value…' }]);
  });

  it('a failure after the launcher was hidden shows nothing', async () => {
    const { run, fresh, feedback, hide } = setup();
    const waiting = deferred<CatalogRecord>();
    fresh.set('r1', waiting.promise);
    const running = run('price');
    hide();
    waiting.reject(new ResolveError('late'));
    await running;
    expect(feedback.some((banner) => banner?.tone === 'error')).toBe(false);
  });
});

describe('refreshing expired records', () => {
  it('fetches the expired records, then carries out the plan with them', async () => {
    const { run, log, fresh, feedback } = setup();
    fresh.set('old', record('old', { sup: { type: 'reference', recordId: 'r1' } }));
    await run('stale');
    expect(log).toEqual(['resolve old', 'use c/stale', 'insert Widget']);
    expect(feedback.slice(0, 2)).toEqual([null, { tone: 'busy', message: 'Checking for current information…' }]);
  });

  it('a record still expired after the fetch is refused', async () => {
    const { run, fresh, banner } = setup();
    fresh.set('old', record('old', {}, { title: 'Old', expiresAt: PAST }));
    await run('stale');
    expect(banner()?.message).toBe('“Old” has expired and has not been updated yet. Ask the catalog owner to publish current information.');
  });

  it('is not retried when the fresh plan needs another refresh', async () => {
    const { run, fresh, banner, log } = setup();
    fresh.set('old', record('old', { sup: { type: 'reference', recordId: 'other' } }));
    await run('stale');
    expect(log).toEqual(['resolve old']);
    expect(banner()).toEqual({ tone: 'warning', message: REFRESH_FAILED });
  });
});

describe('an item changed by a sync while its records are fetched', () => {
  const widget = record('r1', {}, { title: 'Widget' });
  const expired = record('old', { sup: { type: 'reference', recordId: 'r1' } }, { expiresAt: PAST });
  const synced = (nodes: Parameters<typeof source>[1]) =>
    library(source('c', nodes, { records: [widget, expired] }));
  const cases: [string, string, Library, string[], Banner | null][] = [
    [
      'a resolve whose item became an insert is refused',
      'price',
      synced([action('price', null, 6, { type: 'insertText', text: 'New text' }, { recordId: 'r1' })]),
      ['resolve r1'],
      { tone: 'warning', message: 'This item has changed. Try again.' },
    ],
    [
      'a resolve uses the template the sync brought',
      'price',
      synced([action('price', null, 6, { type: 'resolveValue', template: 'New price {{title}}', then: 'insert' }, { recordId: 'r1' })]),
      ['resolve r1', 'use c/price', 'insert New price Widget'],
      null,
    ],
    [
      'a resolve whose catalog was turned off or ran out of access is refused',
      'price',
      library(),
      ['resolve r1'],
      { tone: 'warning', message: 'This item has changed. Try again.' },
    ],
    [
      'a refresh plans the item the sync brought',
      'stale',
      synced([action('stale', null, 7, { type: 'insertText', text: 'New {{sup.title}}' }, { recordId: 'old' })]),
      ['resolve old', 'use c/stale', 'insert New Widget'],
      null,
    ],
    [
      'a refresh whose item is gone is refused',
      'stale',
      library(),
      ['resolve old'],
      { tone: 'warning', message: 'This item has changed. Try again.' },
    ],
  ];
  for (const [name, key, next, expectedLog, expectedBanner] of cases) {
    it(name, async () => {
      const { run, log, fresh, banner, replaceLibrary } = setup();
      const waiting = deferred<CatalogRecord>();
      fresh.set(key === 'price' ? 'r1' : 'old', waiting.promise);
      const running = run(key);
      replaceLibrary(next);
      waiting.resolve(key === 'price' ? widget : record('old', { sup: { type: 'reference', recordId: 'r1' } }));
      await running;
      expect(log).toEqual(expectedLog);
      expect(banner()).toEqual(expectedBanner);
    });
  }
});
