// The launcher in headless Chromium over the built page, with a signed-in fake host serving one catalog.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { startBrowser } from './browser.mjs';
import { installFakeHost, watchPolicyViolations } from './fake-host.mjs';
import { loadSnapshotText } from './page-code.mjs';

// Long enough that neither dialog fits the window: the selection must scroll.
const torqueRows = Array.from({ length: 40 }, (_, i) => [`M${i + 1}`, `${(i + 1) * 5} Nm`]);
const pumpFields = Object.fromEntries(
  Array.from({ length: 30 }, (_, i) => [`part${String(i + 1).padStart(2, '0')}`, { type: 'text', value: `P-${100 + i}` }]),
);

const catalogContent = {
  name: 'Tools',
  nodes: [
    {
      id: 'torque', parentId: null, label: 'Torque chart', order: 3, kind: 'action',
      action: { type: 'showDialog', content: { format: 'table', columns: ['Bolt', 'Torque'], rows: torqueRows } },
    },
    {
      id: 'pump', parentId: null, label: 'Pump record', order: 4, kind: 'action', recordId: 'pump1',
      action: { type: 'showDialog', content: { format: 'record' } },
    },
    { id: 'greetings', parentId: null, label: 'Greetings', order: 1, kind: 'folder' },
    {
      id: 'hello', parentId: 'greetings', label: 'Hello note', order: 1, kind: 'action', recordId: 'r1',
      action: { type: 'insertText', text: 'Hello {{title}}, welcome' },
    },
    { id: 'bye', parentId: 'greetings', label: 'Goodbye note', order: 2, kind: 'action', action: { type: 'insertText', text: 'Bye for now' } },
    {
      id: 'sizes', parentId: null, label: 'Size table', order: 2, kind: 'action',
      action: { type: 'showDialog', content: { format: 'table', columns: ['Size', 'Width'], rows: [['S', '10'], ['M', '12']] } },
    },
  ],
  records: [
    { id: 'r1', type: 'item', title: 'Ana', fields: {}, verification: { status: 'verified' } },
    { id: 'pump1', type: 'item', title: 'Pump', fields: pumpFields, verification: { status: 'verified' } },
  ],
  documents: [],
};
const filledTexts = { 'Hello note': 'Hello Ana, welcome', 'Goodbye note': 'Bye for now' };

let server;
let context;
let closeBrowser;
let snapshot;
const pages = [];

/** The snapshot text and its checksum, made by the page's own checksum code. */
async function catalogSnapshot() {
  const snapshotText = await loadSnapshotText();
  const text = await snapshotText(catalogContent, 'tools');
  return { text, checksum: JSON.parse(text).checksum };
}

before(async () => {
  snapshot = await catalogSnapshot();
  ({ server, context, close: closeBrowser } = await startBrowser({ profile: 'kivo-e2e-launcher-' }));
});

after(async () => {
  await closeBrowser?.();
});

afterEach(async () => {
  for (const page of pages.splice(0)) {
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), [], 'a content security policy violation');
    await page.close();
  }
});

function answers({ signedIn = true, shownBeforeListening = false } = {}) {
  const serverTime = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const manifest = {
    serverTime, offlineGraceSeconds: 3600, account: { uid: 'u1', email: 'ana@example.test' },
    catalogs: [{
      catalogId: 'tools', orgId: 'org', orgName: 'Org', name: 'Tools', version: 1,
      checksum: snapshot.checksum, schemaVersion: 1, accessUntil: null,
    }],
  };
  const account = signedIn
    ? { signedIn: true, email: 'ana@example.test', uid: 'u1', deviceId: 'd1' }
    : { signedIn: false, email: null, uid: null, deviceId: null };
  return {
    app_info: { ok: { version: '0.1.1', platform: 'linux', debug: false, adminUrl: 'https://account.kivo.test', updaterConfigured: false, shortcutError: null, configError: null, mode: 'launcher', launcherVisible: shownBeforeListening, hasTarget: shownBeforeListening } },
    settings_get: { ok: { shortcut: 'Alt+K', insertMethod: 'auto', theme: 'light', terminalPrograms: [], launchAtLoginDefaulted: true, errorReports: true, launchAtLogin: true, lastProgram: null, lastProgramIsTerminal: false } },
    account_status: { ok: account },
    cache_read: { ok: null },
    cache_write: { ok: null },
    cache_list: { ok: [] },
    cache_remove: { ok: null },
    'api_request GET /v1/manifest': { ok: { status: 200, body: JSON.stringify(manifest) } },
    'api_request GET /v1/catalogs/tools/snapshot': { ok: { status: 200, body: snapshot.text } },
    launcher_ready: { ok: null },
    launcher_dismiss: { ok: null },
    show_settings: { ok: null },
    insert_text: { ok: { result: 'inserted', method: 'type', clipboardPreserved: true } },
    copy_text: { ok: null },
    report_error: { ok: null },
  };
}

async function openLauncher(options) {
  const page = await context.newPage();
  pages.push(page);
  await page.addInitScript(watchPolicyViolations);
  await page.addInitScript(installFakeHost, { label: 'main', answers: answers(options) });
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() =>
    window.__fakeNative.calls.some((c) => c.cmd === 'event:listen' && c.args.event === 'launcher:open'),
  );
  return page;
}

const calls = (page, cmd) => page.evaluate((name) => window.__fakeNative.calls.filter((c) => c.cmd === name), cmd);
const waitForCalls = (page, cmd, count = 1) =>
  page.waitForFunction(([name, n]) => window.__fakeNative.calls.filter((c) => c.cmd === name).length >= n, [cmd, count]);

async function show(page, hasTarget = true) {
  const before = (await calls(page, 'launcher_ready')).length;
  await page.evaluate((target) => window.__fakeNative.emit('launcher:open', { mode: 'launcher', hasTarget: target }), hasTarget);
  await waitForCalls(page, 'launcher_ready', before + 1);
}

const searchBox = (page) => page.getByRole('combobox');
/** Asserts the search box's text once the page has had the chance to render it (it updates asynchronously). */
async function expectQuery(page, expected, message) {
  await page
    .waitForFunction((want) => document.querySelector('[role=combobox]')?.value === want, expected, { timeout: 5000 })
    .catch(() => {});
  assert.equal(await searchBox(page).inputValue(), expected, message);
}

const selectedLabel = (page) => page.locator('kivo-launcher [role=option][aria-selected=true] .label').innerText();

describe('the launcher with a target', () => {
  it('inserts the filled text of the chosen row, copies with Shift, and dismisses with Escape', async () => {
    const page = await openLauncher();
    await page.getByRole('option', { name: /Greetings/ }).waitFor();
    await show(page);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'combobox');

    await page.keyboard.type('note');
    await page.getByRole('listbox', { name: 'Search results' }).waitFor();
    const first = await selectedLabel(page);
    await page.keyboard.press('ArrowDown');
    // The moved selection renders asynchronously: read the chosen row only once it shows.
    await page.waitForFunction(
      (before) => document.querySelector('kivo-launcher [role=option][aria-selected=true] .label')?.textContent?.trim() !== before,
      first,
    );
    const chosen = await selectedLabel(page);
    assert.equal(
      await searchBox(page).getAttribute('aria-activedescendant'),
      await page.locator('kivo-launcher [role=option][aria-selected=true]').getAttribute('id'),
    );
    await page.keyboard.press('Enter');
    await waitForCalls(page, 'insert_text');
    assert.deepEqual((await calls(page, 'insert_text'))[0].args, { text: filledTexts[chosen] });

    await show(page);
    await expectQuery(page, '', 'each opening starts with an empty query');
    await page.keyboard.type('hello');
    // The list follows the query asynchronously: act only once it shows the row for "hello".
    await page.waitForFunction(
      () => document.querySelector('kivo-launcher [role=option][aria-selected=true] .label')?.textContent?.trim() === 'Hello note',
    );
    await page.keyboard.press('Shift+Enter');
    await waitForCalls(page, 'copy_text');
    assert.deepEqual((await calls(page, 'copy_text'))[0].args, { text: 'Hello Ana, welcome' });
    assert.equal((await calls(page, 'insert_text')).length, 1);

    await page.keyboard.press('Escape');
    await expectQuery(page, '', 'the first Escape clears the query');
    assert.equal((await calls(page, 'launcher_dismiss')).length, 0);
    await page.keyboard.press('Escape');
    await waitForCalls(page, 'launcher_dismiss');
    assert.deepEqual(await calls(page, 'report_error'), []);
  });

  it('browses into a folder and back, and asks for the settings with Ctrl or Meta and "," in either view', async () => {
    const page = await openLauncher();
    await page.getByRole('option', { name: /Greetings/ }).waitFor();
    await show(page);
    await page.keyboard.press('ArrowRight');
    await page.getByRole('navigation', { name: 'Location' }).waitFor();
    assert.equal(await searchBox(page).getAttribute('placeholder'), 'Search in Greetings');
    assert.equal(await selectedLabel(page), 'Hello note');
    await page.keyboard.press('Backspace');
    await page.getByRole('navigation', { name: 'Location' }).waitFor({ state: 'detached' });
    assert.equal(await selectedLabel(page), 'Greetings');

    await page.keyboard.press('Control+Comma');
    await waitForCalls(page, 'show_settings');
    await page.evaluate(() => window.__fakeNative.emit('launcher:open', { mode: 'settings', hasTarget: false }));
    await page.locator('kivo-settings-page').waitFor();
    await page.keyboard.press('Meta+Comma');
    await waitForCalls(page, 'show_settings', 2);
  });
});

describe('a launcher shown before the page listened', () => {
  it('opens as its missed "launcher:open" would have: focused, keeping its target, closing with Escape', async () => {
    const page = await openLauncher({ shownBeforeListening: true });
    await waitForCalls(page, 'launcher_ready');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'combobox');
    await page.getByRole('option', { name: /Greetings/ }).waitFor();
    await page.keyboard.type('goodbye');
    await page.waitForFunction(
      () => document.querySelector('kivo-launcher [role=option][aria-selected=true] .label')?.textContent?.trim() === 'Goodbye note',
    );
    await page.keyboard.press('Enter');
    await waitForCalls(page, 'insert_text');
    assert.deepEqual((await calls(page, 'insert_text'))[0].args, { text: 'Bye for now' });
    await show(page);
    await page.keyboard.press('Escape');
    await waitForCalls(page, 'launcher_dismiss');
  });
});

describe('the record dialog', () => {
  it('copies a table row as TAB-separated cells when there is no target, and goes back with Escape', async () => {
    const page = await openLauncher();
    await page.getByRole('option', { name: /Size table/ }).waitFor();
    await show(page, false);
    await page.keyboard.type('size');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Size table' });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'dialog');
    assert.equal(await page.locator('kivo-launcher').isVisible(), false);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitForCalls(page, 'copy_text');
    assert.deepEqual((await calls(page, 'copy_text'))[0].args, { text: 'M\t12' });

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    assert.equal((await calls(page, 'launcher_dismiss')).length, 0);
  });
});

describe('a long record dialog', () => {
  /** The selected row's place against the dialog's scrolling body, once the row shows as selected. */
  async function selectedPlace(page, index) {
    await page.waitForFunction((n) => {
      const rows = document.querySelectorAll('kivo-info-dialog [role=listbox] > [role=option]');
      return rows[n]?.getAttribute('aria-selected') === 'true';
    }, index);
    return page.evaluate((n) => {
      const row = document.querySelectorAll('kivo-info-dialog [role=listbox] > [role=option]')[n].getBoundingClientRect();
      const body = document.querySelector('kivo-info-dialog .body').getBoundingClientRect();
      return { top: row.top, bottom: row.bottom, bodyTop: body.top, bodyBottom: body.bottom };
    }, index);
  }

  function assertInView(place, what) {
    // One pixel of slack for table rows laid out at fractions of a pixel.
    assert.ok(place.top >= place.bodyTop - 1 && place.bottom <= place.bodyBottom + 1, `${what}: ${JSON.stringify(place)}`);
  }

  const cases = [
    ['a 40-row table', 'torque', 'Torque chart', (i) => torqueRows[i].join('\t'), 40],
    ['a record of 31 rows', 'pump', 'Pump record', (i) => (i === 0 ? 'Pump' : `P-${100 + i - 1}`), 31],
  ];
  for (const [name, query, title, valueOf, rowCount] of cases) {
    it(`keeps the selected row of ${name} in view, and Enter inserts the row shown`, async () => {
      const page = await openLauncher();
      await page.setViewportSize({ width: 640, height: 420 });
      await page.getByRole('option', { name: new RegExp(title) }).waitFor();
      await show(page);
      await page.keyboard.type(query);
      await page.waitForFunction(
        (label) => document.querySelector('kivo-launcher [role=option][aria-selected=true] .label')?.textContent?.trim() === label,
        title,
      );
      await page.keyboard.press('Enter');
      await page.getByRole('dialog', { name: title }).waitFor();

      for (let i = 1; i <= 30; i++) {
        await page.keyboard.press('ArrowDown');
        assertInView(await selectedPlace(page, i), `row ${i} after ArrowDown`);
      }
      await page.keyboard.press('Enter');
      await waitForCalls(page, 'insert_text');
      assert.deepEqual((await calls(page, 'insert_text')).at(-1).args, { text: valueOf(30) });

      await show(page);
      await page.keyboard.type(query);
      await page.waitForFunction(
        (label) => document.querySelector('kivo-launcher [role=option][aria-selected=true] .label')?.textContent?.trim() === label,
        title,
      );
      await page.keyboard.press('Enter');
      await page.getByRole('dialog', { name: title }).waitFor();
      await page.keyboard.press('ArrowUp');
      assertInView(await selectedPlace(page, rowCount - 1), 'the last row after wrapping up');
      await page.keyboard.press('ArrowDown');
      assertInView(await selectedPlace(page, 0), 'the first row after wrapping down');
    });
  }
});

describe('a signed-out launcher', () => {
  it('says so in the banner and the list, and its button opens the settings', async () => {
    const page = await openLauncher({ signedIn: false });
    await show(page);
    const banner = page.locator('kivo-launcher .banner');
    await banner.waitFor();
    assert.equal(await banner.getAttribute('role'), 'status');
    assert.match(await banner.innerText(), /Sign in to use your catalogs\./);
    await page.getByText('Sign in from Settings to use your catalogs.').waitFor();
    await banner.getByRole('button', { name: 'Sign in' }).click();
    await waitForCalls(page, 'show_settings');
  });
});
