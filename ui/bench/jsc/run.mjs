// Bundles the benchmarks for the jsc shell (Debian's libjavascriptcoregtk-4.0-bin, the release of
// the webview) and runs them there as a module: a failure ends the shell with a non-zero status.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleEntry } from './bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const folder = mkdtempSync(join(tmpdir(), 'kivo-jsc-bench-'));
try {
  const [bundle] = await bundleEntry(join(here, 'main.ts'), folder);
  const run = spawnSync('jsc', ['-m', join(folder, bundle)], { stdio: 'inherit', env: { ...process.env, TZ: 'UTC' } });
  if (run.error) throw new Error(`jsc could not run (install libjavascriptcoregtk-4.0-bin): ${run.error.message}`);
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(folder, { recursive: true, force: true });
}
