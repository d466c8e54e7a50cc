// Runs the store benchmark in a page of headless Chromium (Debian's, as the browser tests do),
// served from loopback so that the page is a secure context with the digest it uses; the page's
// workers are bundled beside it and served from the same origin.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { bundleEntry } from '../jsc/bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const FINISHED = 'store benchmark finished';

const folder = mkdtempSync(join(tmpdir(), 'kivo-browser-bench-'));
const files = {
  '/': ['text/html', '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><script type="module" src="/store.js"></script>'],
};
try {
  for (const name of await bundleEntry(join(here, 'store.ts'), folder, 'store.js')) {
    files[`/${name}`] = ['text/javascript', readFileSync(join(folder, name), 'utf8')];
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
const server = createServer((request, response) => {
  const file = files[request.url];
  response.writeHead(file ? 200 : 404, { 'Content-Type': file ? file[0] : 'text/plain' });
  response.end(file ? file[1] : 'Not found');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  const finished = new Promise((resolve, reject) => {
    page.on('console', (message) => {
      if (message.text() === FINISHED) resolve();
      else console.log(message.text());
    });
    page.on('pageerror', reject);
  });
  // The page's module awaits the whole benchmark, which holds back its load event: wait for the
  // finishing line instead, however long a busy machine takes.
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'commit' });
  await finished;
} finally {
  await browser.close();
  server.close();
}
