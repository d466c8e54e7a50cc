// The built page without a desktop host: the browser preview, in headless Chromium under the host's
// content security policy. Screenshots of both views are left in ui/test-results/.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, it } from 'node:test';
import { startBrowser } from './browser.mjs';
import { watchPolicyViolations } from './fake-host.mjs';

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-results');
const demoCatalogs = ['Service and parts (demo)', 'Trail gear parts (demo)', 'Support replies (demo)', 'Front desk phrases (demo)'];

let server;
let context;
let closeBrowser;
const pages = [];

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  ({ server, context, close: closeBrowser } = await startBrowser({ profile: 'kivo-preview-e2e-' }));
});

after(async () => {
  await closeBrowser?.();
});

afterEach(async () => {
  for (const page of pages.splice(0)) {
    assert.deepEqual(page.failures, [], 'the page threw or logged errors');
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), [], 'the page broke its policy');
    await page.close();
  }
});

/** The preview in a fresh tab; the origin's storage is shared by the tabs of one test file. */
async function openPreview() {
  const page = await context.newPage();
  pages.push(page);
  page.failures = [];
  page.on('pageerror', (error) => page.failures.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') page.failures.push(message.text());
  });
  await page.addInitScript(watchPolicyViolations);
  await page.goto(`${server.origin}/index.html`);
  await bar(page).getByText('Browser preview', { exact: true }).waitFor();
  return page;
}

/** What the preview keeps in the origin's storage. */
async function stored(page) {
  const text = await page.evaluate(() => localStorage.getItem('kivo-demo'));
  const state = JSON.parse(text ?? 'null');
  return state && { ...state, cache: new Map(state.cache) };
}

const bar = (page) => page.getByRole('region', { name: 'Browser preview' });
const viewButton = (page, name) => bar(page).getByRole('button', { name, exact: true });
// A switch of views renders after the click returns: wait for the bar to show it.
const viewShown = (page, name) => bar(page).getByRole('button', { name, exact: true, pressed: true }).waitFor();
const searchBox = (page) => page.getByRole('combobox', { name: 'Search catalogs' });
const toast = (page) => page.locator('kivo-toast-page .toast');

async function waitForCatalogs(page) {
  for (const name of demoCatalogs) await page.getByRole('option', { name }).waitFor();
}

describe('the browser preview', () => {
  it('starts signed in, syncs the four demo catalogs and keeps them only once verified', async () => {
    const page = await openPreview();
    await bar(page).getByText('Fictional demo data. Nothing is inserted into other apps.').waitFor();
    await waitForCatalogs(page);
    assert.equal(await viewButton(page, 'Launcher').getAttribute('aria-pressed'), 'true');
    assert.equal(await viewButton(page, 'Settings').getAttribute('aria-pressed'), 'false');

    await page.waitForFunction(() => {
      const cache = new Map(JSON.parse(localStorage.getItem('kivo-demo') ?? '{"cache":[]}').cache);
      return cache.has('index.json') && JSON.parse(cache.get('index.json')).catalogs.every((c) => cache.has(c.file));
    });
    const state = await stored(page);
    assert.equal(state.signedIn, true);
    const index = JSON.parse(state.cache.get('index.json'));
    assert.deepEqual(index.catalogs.map((c) => c.name), demoCatalogs);
    // The store writes a snapshot file only after the snapshot passed its checks.
    for (const entry of index.catalogs) {
      assert.match(entry.file, new RegExp(`^snapshot-${entry.catalogId}-${entry.checksum.slice(0, 16)}\\.json$`));
      assert.equal(JSON.parse(state.cache.get(entry.file)).checksum, entry.checksum);
    }
    const named = new Set(['index.json', 'user-state.json', ...index.catalogs.map((c) => c.file)]);
    assert.deepEqual([...state.cache.keys()].filter((name) => !named.has(name)), []);
  });

  it('searches, and Enter says what it would insert, copy or open', async () => {
    const page = await openPreview();
    await waitForCatalogs(page);
    await searchBox(page).fill('vehicle ready');
    await page.getByRole('option', { name: 'Vehicle ready for pick-up', selected: true }).waitFor();
    await searchBox(page).press('Enter');
    const text = 'Good news: your vehicle is ready for pick-up at Maple Ridge Motors (demo). We are open until 6 pm today.';
    await toast(page).getByText(`Demo: would insert “${text.slice(0, 79)}…”`, { exact: true }).waitFor();
    await page.screenshot({ path: join(artifacts, 'preview-launcher.png') });

    await searchBox(page).fill('oil filter part');
    await page.getByRole('option', { name: 'Oil filter part number', selected: true }).waitFor();
    await searchBox(page).press('Enter');
    await toast(page).getByText('Copied to the clipboard.', { exact: true }).waitFor();

    await searchBox(page).fill('stove service sheet');
    await page.getByRole('option', { name: 'Stove service sheet', selected: true }).waitFor();
    await searchBox(page).press('Enter');
    await toast(page).getByText('Demo: would open summit-2-service-sheet.pdf', { exact: true }).waitFor();
  });

  it('switches to the settings and back, with the settings kept across a reload', async () => {
    const page = await openPreview();
    await viewButton(page, 'Settings').click();
    await viewShown(page, 'Settings');
    await page.getByText('sam.demo@kivo-demo.example').waitFor();
    for (const name of demoCatalogs) await page.getByRole('switch', { name: `Show ${name} in the launcher` }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Open log folder' }).count(), 0);
    await page.getByRole('combobox', { name: 'Appearance' }).selectOption('dark');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await page.screenshot({ path: join(artifacts, 'preview-settings.png') });

    // The recorder writes Ctrl as CmdOrCtrl, which the preview takes as a modifier.
    await page.getByRole('button', { name: 'Change', exact: true }).click();
    await page.getByRole('button', { name: 'Press the new shortcut, or Escape to cancel' }).press('Control+KeyJ');
    await page.locator('kbd.keycap', { hasText: 'Ctrl+J' }).waitFor();
    assert.equal(await page.getByRole('alert').count(), 0);
    await page.getByRole('button', { name: 'Reset', exact: true }).click();
    await page.locator('kbd.keycap', { hasText: 'Alt+K' }).waitFor();

    await viewButton(page, 'Launcher').click();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    assert.equal(await page.locator('kivo-settings-page').count(), 0);

    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await viewButton(page, 'Settings').click();
    await page.getByRole('combobox', { name: 'Appearance' }).selectOption('system');
    await page.waitForFunction(() => document.documentElement.dataset.theme === undefined);
  });

  it('stays signed out across a reload until a pairing is started and polled twice', async () => {
    const page = await openPreview();
    await viewButton(page, 'Settings').click();
    await page.getByRole('button', { name: 'Sign out', exact: true }).click();
    await page.locator('button.danger', { hasText: 'Sign out' }).click();
    await page.getByText('Not signed in').waitFor();

    await page.reload();
    await page.getByText('Sign in to use your catalogs.').waitFor();
    const state = await stored(page);
    assert.equal(state.signedIn, false);
    assert.deepEqual([...state.cache.keys()], []);
    assert.equal(await page.getByRole('option').count(), 0);

    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await viewShown(page, 'Settings');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByLabel('Sign-in code').getByText('DEMO-4200').waitFor();
    await page.getByText('sam.demo@kivo-demo.example').waitFor();
    for (const name of demoCatalogs) await page.getByRole('switch', { name: `Show ${name} in the launcher` }).waitFor();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('kivo-demo')).signedIn === true);

    await viewButton(page, 'Launcher').click();
    await waitForCatalogs(page);
  });
});
