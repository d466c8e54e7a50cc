// The built page in headless Chromium, under the host's content security policy, with a fake host.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { startBrowser } from './browser.mjs';
import { installFakeHost, watchPolicyViolations } from './fake-host.mjs';
import { bundlePageCode } from './page-code.mjs';

const lightBackground = 'rgb(255, 255, 255)';
const darkBackground = 'rgb(23, 25, 29)';
const sevenEvents = [
  'launcher:open', 'launcher:hidden', 'account:changed', 'sync:request',
  'settings:changed', 'shortcut:error', 'update:ready',
];

function appInfo(mode = 'launcher') {
  return {
    version: '0.1.1', platform: 'linux', debug: false, adminUrl: 'https://account.kivo.test',
    updaterConfigured: false, shortcutError: null, configError: null, mode,
  };
}

function settings(theme) {
  return {
    shortcut: 'Alt+K', insertMethod: 'auto', theme, terminalPrograms: [], launchAtLoginDefaulted: true,
    errorReports: true, launchAtLogin: true, lastProgram: null, lastProgramIsTerminal: false,
  };
}

function mainAnswers({ theme = 'system', mode = 'launcher' } = {}) {
  return {
    app_info: { ok: appInfo(mode) },
    settings_get: { ok: settings(theme) },
    report_error: { ok: null },
    api_request: { err: { code: 'network', message: 'The Kivo service could not be reached.' } },
  };
}

let server;
let context;
let closeBrowser;
let probeScript;
const pages = [];

before(async () => {
  probeScript = await bundlePageCode('e2e/probe.ts');
  ({ server, context, close: closeBrowser } = await startBrowser({
    profile: 'kivo-e2e-',
    extra: { '/e2e-probe.js': probeScript },
  }));
});

after(async () => {
  await closeBrowser?.();
});

/** Opens the page as a window of the fake host; without `label` no host object is put in. */
async function openPage({ label, answers, colorScheme = 'light', hash = '', clock = false }) {
  const page = await context.newPage();
  pages.push(page);
  page.consoleMessages = [];
  page.on('console', (message) => page.consoleMessages.push(message.text()));
  await page.emulateMedia({ colorScheme });
  if (clock) await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') });
  await page.addInitScript(watchPolicyViolations);
  if (label) await page.addInitScript(installFakeHost, { label, answers });
  await page.goto(`${server.origin}/index.html${hash}`);
  return page;
}

const calls = (page) => page.evaluate(() => window.__fakeNative.calls);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeNative.emit(e, p), [event, payload]);
const theme = (page) =>
  page.evaluate(() => ({
    dataTheme: document.documentElement.getAttribute('data-theme'),
    background: getComputedStyle(document.body).backgroundColor,
  }));

async function waitForCall(page, cmd) {
  await page.waitForFunction((name) => window.__fakeNative.calls.some((c) => c.cmd === name), cmd);
}

afterEach(async () => {
  for (const page of pages.splice(0)) {
    const violations = await page.evaluate(() => window.__policyViolations);
    assert.deepEqual(violations, [], 'the page reported a content security policy violation');
    assert.deepEqual(page.consoleMessages.filter((text) => /Content.Security.Policy/i.test(text)), []);
    await page.close();
  }
});

describe('themes in the main window', () => {
  const cases = [
    ['system', 'light', null, lightBackground],
    ['system', 'dark', null, darkBackground],
    ['light', 'dark', 'light', lightBackground],
    ['dark', 'light', 'dark', darkBackground],
  ];
  for (const [setting, scheme, dataTheme, background] of cases) {
    it(`setting "${setting}" with a ${scheme} system scheme`, async () => {
      const page = await openPage({ label: 'main', answers: mainAnswers({ theme: setting }), colorScheme: scheme });
      await page.waitForFunction(
        (expected) => document.documentElement.getAttribute('data-theme') === expected,
        dataTheme,
      );
      await waitForCall(page, 'settings_get');
      assert.deepEqual(await theme(page), { dataTheme, background });
    });
  }

  it('follows "settings:changed"', async () => {
    const page = await openPage({ label: 'main', answers: mainAnswers({ theme: 'light' }), colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    await page.evaluate(() => (window.__fakeNative.answers.settings_get.ok.theme = 'system'));
    await emit(page, 'settings:changed', null);
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
    assert.equal((await theme(page)).background, darkBackground);
  });
});

describe('the main window', () => {
  it('listens to the seven events, reads app_info and switches faces', async () => {
    const page = await openPage({ label: 'main', answers: mainAnswers({ mode: 'settings' }) });
    await page.locator('kivo-settings-page').waitFor();
    assert.equal(await page.locator('kivo-launcher-page').getAttribute('hidden'), '');
    const listened = (await calls(page)).filter((c) => c.cmd === 'event:listen').map((c) => c.args.event);
    assert.deepEqual(listened.sort(), [...sevenEvents].sort());

    await emit(page, 'launcher:open', { mode: 'launcher', hasTarget: true });
    await page.locator('kivo-settings-page').waitFor({ state: 'detached' });
    assert.equal(await page.locator('kivo-launcher-page').getAttribute('hidden'), null);
    assert.equal(await page.locator('kivo-launcher-page').isVisible(), true);

    await emit(page, 'launcher:open', { mode: 'settings', hasTarget: false });
    await page.locator('kivo-settings-page').waitFor();
    assert.equal(await page.locator('kivo-launcher-page').isVisible(), false);
    assert.equal((await calls(page)).filter((c) => c.cmd === 'app_info').length, 2);
    assert.equal(await page.locator('kivo-preview-bar, kivo-toast-page').count(), 0, 'nothing of the preview over a host');
  });

  it('reports an unhandled command failure once through report_error', async () => {
    const answers = { ...mainAnswers(), app_info: { err: 'The service address is not usable.' } };
    const page = await openPage({ label: 'main', answers });
    await waitForCall(page, 'report_error');
    await emit(page, 'shortcut:error', null);
    await page.waitForFunction(() => window.__fakeNative.calls.filter((c) => c.cmd === 'app_info').length === 2);
    const reports = (await calls(page)).filter((c) => c.cmd === 'report_error').map((c) => c.args.error);
    // Support needs to see where the page asked for the command; app_info failed twice, from the
    // same place, and is reported once.
    const appInfoReports = reports.filter((report) => /^at \S*appInfo \(main-[A-Z0-9]+\.js:\d+:\d+\)$/.test(report.frames[0] ?? ''));
    assert.equal(appInfoReports.length, 1, JSON.stringify(reports));
    assert.equal(appInfoReports[0].name, 'CommandFailure');
    assert.ok(appInfoReports[0].frames.some((frame) => frame.includes('refreshInfo')), JSON.stringify(appInfoReports));
    assert.ok(reports.every((report) => report.name === 'CommandFailure' && report.frames.length > 0), JSON.stringify(reports));
  });

  it('shows the command error sentences through errorText', async () => {
    const page = await openPage({ label: 'main', answers: mainAnswers() });
    await page.addScriptTag({ url: '/e2e-probe.js', type: 'module' });
    await page.waitForFunction(() => 'kivoProbe' in window);
    assert.deepEqual(await page.evaluate(() => window.kivoProbe.call('api', 'GET', '/v1/manifest')), {
      text: 'The Kivo service could not be reached.',
    });
    assert.deepEqual(await page.evaluate(() => window.kivoProbe.call('cacheList')), {
      text: 'Command cache_list not found.',
    });
  });

  it('starts the browser preview when there is no desktop host', async () => {
    const page = await openPage({});
    await page.locator('kivo-preview-bar').getByText('Browser preview').waitFor();
    await page.locator('kivo-toast-page.overlay').waitFor({ state: 'attached' });
  });
});

describe('the toast window', () => {
  it('follows the system scheme because settings_get is refused there', async () => {
    const answers = mainAnswers({ theme: 'dark' });
    const page = await openPage({ label: 'toast', answers, hash: '#/toast' });
    await waitForCall(page, 'settings_get');
    await page.waitForFunction(() => document.documentElement.classList.contains('toast'));
    const { dataTheme } = await theme(page);
    assert.equal(dataTheme, null);
    const inverted = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(inverted, 'rgb(27, 31, 36)', 'the toast strip takes the light palette text colour');

    await page.addScriptTag({ url: '/e2e-probe.js', type: 'module' });
    await page.waitForFunction(() => 'kivoProbe' in window);
    assert.deepEqual(await page.evaluate(() => window.kivoProbe.call('settingsGet')), {
      text: 'Command settings_get not allowed for window toast.',
    });
  });

  it('shows a toast and clears it 4 s after the latest one', async () => {
    const page = await openPage({ label: 'toast', answers: {}, hash: '#/toast', clock: true });
    await page.waitForFunction(() =>
      window.__fakeNative.calls.some((c) => c.cmd === 'event:listen' && c.args.event === 'toast:show'),
    );
    // Installed time still flows with the wall clock; paused, it moves only when the test says.
    await page.clock.pauseAt(new Date('2030-01-01T01:00:00Z'));
    const toast = page.locator('kivo-toast-page .toast');

    await emit(page, 'toast:show', { message: 'Copied to the clipboard.', tone: 'info' });
    await page.clock.runFor(1);
    await toast.waitFor();
    assert.equal(await toast.getAttribute('role'), 'status');
    assert.equal(await toast.getAttribute('aria-live'), 'polite');
    assert.equal(await toast.innerText(), 'Copied to the clipboard.');
    assert.equal(await toast.locator('kivo-icon svg path').count(), 1);

    await page.clock.runFor(3_000);
    await emit(page, 'toast:show', { message: 'Could not copy the text.', tone: 'error' });
    await page.clock.runFor(1);
    await page.getByText('Could not copy the text.').waitFor();
    assert.match(await toast.getAttribute('class'), /\berror\b/);

    await page.clock.runFor(3_990);
    assert.equal(await toast.count(), 1, 'the newer toast is still shown');
    await page.clock.runFor(20);
    await toast.waitFor({ state: 'detached' });
  });
});
