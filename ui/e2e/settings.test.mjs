// The settings view of the built page in headless Chromium, over the fake host.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startBrowser } from './browser.mjs';
import { installFakeHost } from './fake-host.mjs';

const signedOut = { signedIn: false, email: null, uid: null, deviceId: null };
const signedIn = { signedIn: true, email: 'ana@example.test', uid: 'u1', deviceId: 'd1' };
const saved = {
  shortcut: 'Alt+K', insertMethod: 'auto', theme: 'system', terminalPrograms: [], launchAtLoginDefaulted: true,
  errorReports: true, launchAtLogin: true, lastProgram: null, lastProgramIsTerminal: false,
};

function answers() {
  return {
    app_info: {
      ok: {
        version: '0.1.1', platform: 'linux', debug: false, adminUrl: 'https://account.kivo.test',
        updaterConfigured: true, shortcutError: null, configError: null, mode: 'settings',
      },
    },
    account_status: { ok: signedOut },
    settings_get: { ok: saved },
    settings_update: { ok: saved },
    accessibility_status: { ok: { required: false, granted: true } },
    update_status: { ok: { configured: true, managed: false, available: false, version: null } },
    cache_read: { ok: null },
    cache_list: { ok: [] },
    cache_write: { ok: null },
    api_request: { err: { code: 'network', message: 'The Kivo service could not be reached.' } },
    pairing_start: {
      ok: {
        pairingId: 'p1', userCode: 'WXYZ-2345', verificationUrl: 'https://account.kivo.test/pair',
        expiresAt: '2999-01-01T00:00:00Z', intervalSeconds: 1,
      },
    },
    pairing_poll: { ok: 'pending' },
    pairing_cancel: { ok: null },
    sign_out: { ok: null },
    launcher_dismiss: { ok: null },
    launcher_ready: { ok: null },
    report_error: { ok: null },
  };
}

let server;
let context;
let closeBrowser;

before(async () => {
  ({ server, context, close: closeBrowser } = await startBrowser({ profile: 'kivo-settings-e2e-' }));
});

after(async () => {
  await closeBrowser?.();
});

/** The main window showing the settings view, its fake native side answering from `answers()` and `changed`. */
async function openSettings(changed = {}) {
  const page = await context.newPage();
  await page.addInitScript(installFakeHost, { label: 'main', answers: { ...answers(), ...changed } });
  await page.goto(`${server.origin}/index.html`);
  await page.getByRole('heading', { name: 'Account' }).waitFor();
  return page;
}

const callsOf = (page, cmd) =>
  page.evaluate((name) => window.__fakeNative.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const waitForCalls = (page, cmd, count) =>
  page.waitForFunction(
    ([name, n]) => window.__fakeNative.calls.filter((c) => c.cmd === name).length >= n,
    [cmd, count],
  );
const setAnswer = (page, cmd, answer) =>
  page.evaluate(([name, value]) => (window.__fakeNative.answers[name] = value), [cmd, answer]);

describe('the settings view', () => {
  it('signs in by pairing: code, polling, then the signed-in account', async () => {
    const page = await openSettings();
    const signIn = page.getByRole('button', { name: 'Sign in' });
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Sign in');
    await signIn.click();
    await page.getByLabel('Sign-in code').getByText('WXYZ-2345', { exact: true }).waitFor();
    await page.getByText('Waiting for approval… The code expires in 10 minutes.').waitFor();
    await waitForCalls(page, 'pairing_poll', 1);
    await setAnswer(page, 'account_status', { ok: signedIn });
    await setAnswer(page, 'pairing_poll', { ok: 'approved' });
    await waitForCalls(page, 'pairing_poll', 2);
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    await page.evaluate(() => window.__fakeNative.emit('account:changed', null));
    await page.getByText('ana@example.test').waitFor();
    await page.getByRole('heading', { name: 'Catalogs' }).waitFor();
    assert.equal((await callsOf(page, 'pairing_cancel')).length, 0);
    assert.deepEqual(await callsOf(page, 'report_error'), []);
    await page.close();
  });

  it('signs out only after the confirmation', async () => {
    const page = await openSettings({ account_status: { ok: signedIn } });
    await page.getByText('No catalogs yet. Your organization’s catalogs appear here.').waitFor();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Remove saved catalogs from this computer?').waitFor();
    assert.deepEqual(await callsOf(page, 'sign_out'), []);
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Not signed in').waitFor();
    assert.equal((await callsOf(page, 'sign_out')).length, 1);
    assert.equal(await page.getByRole('heading', { name: 'Catalogs' }).count(), 0);
    await page.close();
  });

  it('a sign-out that fails after the credential went shows why and the account as it now is', async () => {
    const failure = 'Could not clear cache: Device or resource busy';
    const page = await openSettings({ account_status: { ok: signedIn }, sign_out: { err: failure } });
    await page.getByText('ana@example.test').waitFor();
    await page.getByRole('button', { name: 'Sign out' }).click();
    // The native side has removed the credential by the time sign_out fails.
    await setAnswer(page, 'account_status', { ok: signedOut });
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('alert').filter({ hasText: failure }).waitFor();
    await page.getByText('Not signed in').waitFor();
    assert.equal(await page.getByText('ana@example.test').count(), 0);
    assert.deepEqual(await callsOf(page, 'report_error'), []);
    await page.close();
  });

  it('saves each changed setting with a patch of that key only', async () => {
    const page = await openSettings();
    await page.getByLabel('Appearance').selectOption('dark');
    await waitForCalls(page, 'settings_update', 1);
    await page.getByRole('switch', { name: 'Start when I sign in to this computer' }).click();
    await waitForCalls(page, 'settings_update', 2);
    await page.getByRole('radio', { name: /Always paste/ }).click();
    await waitForCalls(page, 'settings_update', 3);
    assert.deepEqual(await callsOf(page, 'settings_update'), [
      { patch: { theme: 'dark' } },
      { patch: { launchAtLogin: false } },
      { patch: { insertMethod: 'paste' } },
    ]);
    await page.close();
  });

  it('a refused save shows why and turns the switch back to the saved value', async () => {
    const page = await openSettings();
    await setAnswer(page, 'settings_update', { err: 'Could not change launch at login.' });
    const launchAtLogin = page.getByRole('switch', { name: 'Start when I sign in to this computer' });
    await launchAtLogin.click();
    await page.getByRole('alert').filter({ hasText: 'Could not change launch at login.' }).waitFor();
    await page.waitForFunction(() => document.querySelector('input[role="switch"]')?.checked === true);
    assert.equal(await launchAtLogin.isChecked(), true);
    await page.close();
  });

  it('clicking elsewhere ends a recording unchanged', async () => {
    const page = await openSettings();
    await page.getByRole('button', { name: 'Change' }).click();
    const recorder = page.getByRole('button', { name: 'Press the new shortcut, or Escape to cancel' });
    await recorder.waitFor();
    await page.getByRole('heading', { name: 'Shortcut' }).click();
    await recorder.waitFor({ state: 'detached' });
    await page.getByText('Alt+K', { exact: true }).waitFor();
    assert.deepEqual(await callsOf(page, 'settings_update'), []);
    await page.close();
  });

  it('records a shortcut, and Escape hides the window only outside a recording', async () => {
    const page = await openSettings();
    await setAnswer(page, 'settings_update', { ok: { ...saved, shortcut: 'CmdOrCtrl+K' } });
    await page.getByRole('button', { name: 'Change' }).click();
    const recorder = page.getByRole('button', { name: 'Press the new shortcut, or Escape to cancel' });
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Press keys…');
    await page.keyboard.press('Shift+KeyK');
    await page.getByText('Include Ctrl, Alt or the Super key so normal typing isn’t affected.').waitFor();
    await page.keyboard.press('Escape');
    await recorder.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Change' }).click();
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Press keys…');
    await page.keyboard.press('Control+KeyK');
    await page.getByText('Ctrl+K', { exact: true }).waitFor();
    assert.deepEqual(await callsOf(page, 'settings_update'), [{ patch: { shortcut: 'CmdOrCtrl+K' } }]);
    assert.equal((await callsOf(page, 'launcher_dismiss')).length, 0);

    await page.keyboard.press('Shift+Escape');
    await page.keyboard.press('Escape');
    await waitForCalls(page, 'launcher_dismiss', 1);
    assert.equal((await callsOf(page, 'launcher_dismiss')).length, 1);
    await page.close();
  });

  it('speaks of the platform it runs on: Super and Linux terminals, or Win and Windows ones', async () => {
    const superSpace = { settings_get: { ok: { ...saved, shortcut: 'Super+Space' } } };
    const linux = await openSettings(superSpace);
    await linux.getByText('Super+Space', { exact: true }).waitFor();
    await linux.getByText(/^In a terminal or host screen \(GNOME Terminal, Konsole, xterm, x3270 and others\)/).waitFor();
    assert.equal(await linux.getByText(/Win\+|Windows|PuTTY/).count(), 0);
    await linux.close();

    const info = answers().app_info.ok;
    const windows = await openSettings({ ...superSpace, app_info: { ok: { ...info, platform: 'windows' } } });
    await windows.getByText('Win+Space', { exact: true }).waitFor();
    await windows.getByText(/^In a terminal or host screen \(Windows Terminal, PuTTY, Reflection, BlueZone and others\)/).waitFor();
    await windows.close();
  });

  it('moves the window by its title bar; the close button closes it', async () => {
    const page = await openSettings();
    await page.getByText('Kivo', { exact: true }).click();
    await waitForCalls(page, 'window:start_dragging', 1);
    await page.getByRole('button', { name: 'Close settings' }).click();
    await waitForCalls(page, 'launcher_dismiss', 1);
    assert.equal((await callsOf(page, 'window:start_dragging')).length, 1);
    await page.close();
  });
});
