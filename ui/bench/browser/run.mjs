// Runs the store benchmark in a page of headless Chromium (Debian's, as the browser tests do),
// served from loopback so that the page is a secure context with the digest it uses.
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const FINISHED = 'store benchmark finished';

const bundled = await build({
  entryPoints: [join(here, 'store.ts')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  write: false,
  logLevel: 'warning',
  define: { ngDevMode: 'false' },
});
const files = {
  '/': ['text/html', '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><script type="module" src="/store.js"></script>'],
  '/store.js': ['text/javascript', bundled.outputFiles[0].text],
};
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
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await finished;
} finally {
  await browser.close();
  server.close();
}
