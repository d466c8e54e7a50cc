import { afterEach, describe, expect, it, vi } from 'vitest';
import { Bridge, CommandFailure, errorText, hostPresent, isCommandError, type KivoHost } from './bridge';
import { shapeInterfaceError } from './error-report';
import { NativeBridge } from './native-bridge';

function fakeHost(answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const host = {
    invoke: vi.fn((cmd: string, _args: object) => answer(cmd)),
    listen: vi.fn(() => Promise.resolve(() => Promise.resolve())),
    startDragging: vi.fn(() => Promise.resolve()),
  } satisfies KivoHost;
  return { host, bridge: new NativeBridge(host) };
}

describe('NativeBridge', () => {
  const patch = { theme: 'dark' as const };
  const report = { name: 'TypeError', frames: ['at run (main.js:1:2)'] };
  const operations: [string, (bridge: Bridge) => Promise<unknown>, string, object][] = [
    ['appInfo', (b) => b.appInfo(), 'app_info', {}],
    ['launcherReady', (b) => b.launcherReady(), 'launcher_ready', {}],
    ['dismiss', (b) => b.dismiss(), 'launcher_dismiss', {}],
    ['showSettings', (b) => b.showSettings(), 'show_settings', {}],
    ['insertText', (b) => b.insertText('hello'), 'insert_text', { text: 'hello' }],
    ['copyText', (b) => b.copyText(''), 'copy_text', { text: '' }],
    ['openUrl', (b) => b.openUrl('https://example.test/a'), 'open_url', { url: 'https://example.test/a' }],
    [
      'openDocument',
      (b) => b.openDocument('cat-1', 'doc_2', 'Guide.pdf', 'ab'.repeat(32)),
      'open_document',
      { catalogId: 'cat-1', documentId: 'doc_2', fileName: 'Guide.pdf', sha256: 'ab'.repeat(32) },
    ],
    ['api with a body', (b) => b.api('POST', '/v1/resolve', { id: 1 }), 'api_request', { method: 'POST', path: '/v1/resolve', body: { id: 1 } }],
    ['api without a body', (b) => b.api('GET', '/v1/manifest'), 'api_request', { method: 'GET', path: '/v1/manifest', body: null }],
    ['cacheRead', (b) => b.cacheRead('index.json'), 'cache_read', { name: 'index.json' }],
    ['cacheWrite', (b) => b.cacheWrite('index.json', '{}'), 'cache_write', { name: 'index.json', contents: '{}' }],
    ['cacheRemove', (b) => b.cacheRemove('old.json'), 'cache_remove', { name: 'old.json' }],
    ['cacheList', (b) => b.cacheList(), 'cache_list', {}],
    ['accountStatus', (b) => b.accountStatus(), 'account_status', {}],
    ['pairingStart', (b) => b.pairingStart(), 'pairing_start', {}],
    ['pairingPoll', (b) => b.pairingPoll(), 'pairing_poll', {}],
    ['pairingCancel', (b) => b.pairingCancel(), 'pairing_cancel', {}],
    ['signOut', (b) => b.signOut(), 'sign_out', {}],
    ['settingsGet', (b) => b.settingsGet(), 'settings_get', {}],
    ['settingsUpdate', (b) => b.settingsUpdate(patch), 'settings_update', { patch }],
    ['accessibilityStatus', (b) => b.accessibilityStatus(), 'accessibility_status', {}],
    ['openAccessibilitySettings', (b) => b.openAccessibilitySettings(), 'open_accessibility_settings', {}],
    ['updateStatus', (b) => b.updateStatus(), 'update_status', {}],
    ['checkUpdate', (b) => b.checkUpdate(), 'check_update', {}],
    ['installUpdate', (b) => b.installUpdate(), 'install_update', {}],
    ['copySupportDetails', (b) => b.copySupportDetails('Synced 2 catalogs'), 'copy_support_details', { sync: 'Synced 2 catalogs' }],
    ['copySupportDetails without a summary', (b) => b.copySupportDetails(), 'copy_support_details', { sync: null }],
    ['openLegal', (b) => b.openLegal('terms'), 'open_legal', { page: 'terms' }],
    ['openLogFolder', (b) => b.openLogFolder(), 'open_log_folder', {}],
    ['reportError', (b) => b.reportError(report), 'report_error', { error: report }],
    ['quit', (b) => b.quit(), 'quit', {}],
  ];

  it.each(operations)('%s sends its command with the argument object', async (_name, call, cmd, args) => {
    const { host, bridge } = fakeHost();
    await call(bridge);
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(host.invoke.mock.calls[0]).toEqual([cmd, args]);
  });

  it('covers every one of the 30 commands', () => {
    expect(new Set(operations.map(([, , cmd]) => cmd)).size).toBe(30);
  });

  it('passes the answer through, and a failure as an Error that keeps the text and code', async () => {
    const apiError = { code: 'network', message: 'The Kivo service could not be reached.' };
    const { bridge } = fakeHost((cmd) =>
      cmd === 'api_request'
        ? Promise.reject(apiError)
        : cmd === 'settings_get'
          ? Promise.reject('Command settings_get not allowed for window toast.')
          : cmd === 'quit'
            ? Promise.reject(42)
            : Promise.resolve(42),
    );
    await expect(bridge.launcherReady()).resolves.toBe(42);
    const failures = await Promise.all([bridge.api('GET', '/v1/manifest'), bridge.settingsGet(), bridge.quit()].map((p) => p.catch((e: unknown) => e)));
    expect(failures.map((f) => f instanceof CommandFailure && [f.command, f.detail])).toEqual([
      ['api_request', apiError],
      ['settings_get', 'Command settings_get not allowed for window toast.'],
      ['quit', 42],
    ]);
    expect(failures.map((f) => [errorText(f), isCommandError(f)])).toEqual([
      ['The Kivo service could not be reached.', true],
      ['Command settings_get not allowed for window toast.', false],
      ['Something went wrong.', false],
    ]);
    expect((failures[0] as CommandFailure).code).toBe('network');
  });

  // A report holds the name, the code and the frames only: the frames must say who asked.
  it('reports a failure that answers late with the frames of the code that asked for it', async () => {
    let refuse!: (failure: unknown) => void;
    const { bridge } = fakeHost(() => new Promise((_resolve, reject) => (refuse = reject)));
    async function saveTheIndex() {
      await bridge.cacheWrite('index.json', '{}');
    }
    const saving = saveTheIndex().catch((e: unknown) => e);
    await Promise.resolve();
    refuse('Could not save index.json: Is a directory');
    const report = shapeInterfaceError(await saving);
    expect(report.name).toBe('CommandFailure');
    expect(report.frames[0]).toMatch(/^at NativeBridge\.cacheWrite /);
    expect(report.frames[1]).toMatch(/^at saveTheIndex /);

    const refusing = fakeHost(() => Promise.reject('Could not read the cache.')).bridge;
    const other = shapeInterfaceError(await refusing.cacheRead('index.json').catch((e: unknown) => e));
    expect(other.frames[0]).toMatch(/^at NativeBridge\.cacheRead /);
  });

  it('subscribes through the host and hands back the ending function', async () => {
    const { host, bridge } = fakeHost();
    const handler = () => undefined;
    const end = await bridge.on('toast:show', handler);
    expect(host.listen).toHaveBeenCalledWith('toast:show', handler);
    await expect(end()).resolves.toBeUndefined();
  });
});

describe('errorText and isCommandError', () => {
  it.each([
    ['a sentence unchanged', 'Could not open the browser.', 'Could not open the browser.'],
    ['an empty sentence unchanged', '', ''],
    ['the message of a command error', { code: 'network', message: 'No connection.' }, 'No connection.'],
    ['the message of an Error', new TypeError('Bad value.'), 'Bad value.'],
    ['the fallback for a number', 42, 'Something went wrong.'],
    ['the fallback for null', null, 'Something went wrong.'],
    ['the fallback for an object without code', { message: 'No code.' }, 'Something went wrong.'],
    ['the fallback for a non-text message', { code: 'config', message: 7 }, 'Something went wrong.'],
  ])('gives %s', (_case, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it.each([
    [{ code: 'forbidden', message: 'Not allowed.' }, true],
    [{ code: 'forbidden', message: 'Not allowed.', extra: 1 }, true],
    [{ code: 1, message: 'Not allowed.' }, false],
    [{ code: 'forbidden' }, false],
    ['forbidden', false],
    [null, false],
    [undefined, false],
  ])('isCommandError(%j) is %s', (value, expected) => {
    expect(isCommandError(value)).toBe(expected);
  });
});

describe('hostPresent', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('is false without a window and without the host object', () => {
    expect(hostPresent()).toBe(false);
    vi.stubGlobal('window', {});
    expect(hostPresent()).toBe(false);
  });

  it('is true when the host object is there', () => {
    vi.stubGlobal('window', { __KIVO_HOST__: fakeHost().host });
    expect(hostPresent()).toBe(true);
  });
});
