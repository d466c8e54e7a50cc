// Runs a page benchmark entry inside the WebKitGTK webview, set up as the product's (the runner
// bench/webview_bench.cpp), on a virtual display of its own (tests/desktop/with_display.sh): the
// JavaScriptCore figures of the real engine, with its native TextEncoder and crypto.subtle.
// Usage: node bench/webview/run.mjs [--entry FILE] [--timeout SECONDS]   (default: the jsc shell's entry)
//        node bench/webview/run.mjs --self-check
// KIVO_BUILD_DIR names the build folder holding the runner (default: build/ of this tree).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { bundleEntry } from '../jsc/bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');
const { values: options } = parseArgs({
  options: { entry: { type: 'string' }, timeout: { type: 'string' }, 'self-check': { type: 'boolean' } },
});

const runner = join(resolve(process.env['KIVO_BUILD_DIR'] ?? join(root, 'build')), 'bench/kivo_webview_bench');
if (!existsSync(runner)) {
  console.error(`no runner at ${runner}: build it with cmake --build build --target kivo_webview_bench`);
  process.exit(1);
}

/** Runs the runner in its session; its lines go to stdout, its status becomes ours. */
function runInSession(args) {
  const session = spawn(join(root, 'tests/desktop/with_display.sh'), [runner, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, TZ: 'UTC' },
  });
  // The session's bus and accessibility registry chatter on the output they inherit.
  const forward = (stream, write) =>
    createInterface({ input: stream }).on('line', (line) => {
      if (!/^(SpiRegistry daemon is running|dbus-daemon\[)/.test(line)) write(line);
    });
  forward(session.stdout, console.log);
  forward(session.stderr, console.error);
  return new Promise((done, failed) => {
    session.on('error', failed);
    session.on('close', (status) => done(status ?? 1));
  });
}

const timeout = options.timeout ? ['--timeout', options.timeout] : [];
if (options['self-check']) {
  process.exitCode = await runInSession([...timeout, '--self-check']);
} else {
  const folder = mkdtempSync(join(tmpdir(), 'kivo-webview-bench-'));
  try {
    const [entry] = await bundleEntry(resolve(options.entry ?? join(here, '../jsc/main.ts')), folder);
    process.exitCode = await runInSession([...timeout, folder, entry]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
