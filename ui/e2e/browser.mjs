// The start-up shared by the e2e tests: the page as the native build made it (`npm run e2e` brings
// that build up to date first), served under
// the host's content security policy, and a headless Chromium with a throw-away profile.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { hostPolicy, startServer } from './server.mjs';

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const distDir = join(uiDir, '..', 'build', 'dist', 'desktop', 'browser');
const policyFile = join(uiDir, '..', 'src', 'platform', 'context', 'content_security_policy.txt');

/**
 * Starts the server and the browser; `profile` names the profile folder, `extra` adds served paths.
 * Returns `{ server, context, close }`; `close()` stops both and removes the profile.
 */
export async function startBrowser({ profile, extra } = {}) {
  assert.ok(existsSync(join(distDir, 'index.html')), 'the page is not built: run ./scripts/build, then `npm run e2e`');
  const server = await startServer({
    distDir,
    policy: hostPolicy(readFileSync(policyFile, 'utf8')),
    extra,
  });
  let userDataDir;
  let context;
  const close = async () => {
    await context?.close();
    await server.close();
    if (userDataDir) rmSync(userDataDir, { recursive: true, force: true });
  };
  try {
    userDataDir = mkdtempSync(join(tmpdir(), profile ?? 'kivo-e2e-'));
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run',
      ],
    });
  } catch (error) {
    await close();
    throw error;
  }
  return { server, context, close };
}
