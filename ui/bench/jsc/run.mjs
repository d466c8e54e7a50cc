// Bundles the benchmarks for the jsc shell (Debian's libjavascriptcoregtk-4.0-bin, the release of
// the webview) and runs them there.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const folder = mkdtempSync(join(tmpdir(), 'kivo-jsc-bench-'));
const bundle = join(folder, 'bench.js');
try {
  await build({
    entryPoints: [join(here, 'main.ts')],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    outfile: bundle,
    logLevel: 'warning',
    define: { ngDevMode: 'false' },
  });
  const run = spawnSync('jsc', [bundle], { stdio: 'inherit', env: { ...process.env, TZ: 'UTC' } });
  if (run.error) throw new Error(`jsc could not run (install libjavascriptcoregtk-4.0-bin): ${run.error.message}`);
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(folder, { recursive: true, force: true });
}
