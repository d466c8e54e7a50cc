// The page's own TypeScript, bundled with esbuild for the tests that run it outside the page: the
// e2e tests in this folder and the desktop tests' fixture writer in tests/desktop/.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const uiDir = join(dirname(fileURLToPath(import.meta.url)), '..');

/** The bundled text of `entry` (a path under ui/); `platform` is esbuild's, the browser unless given. */
export async function bundlePageCode(entry, { platform } = {}) {
  const bundle = await build({
    entryPoints: [join(uiDir, entry)],
    bundle: true,
    format: 'esm',
    ...(platform ? { platform } : {}),
    write: false,
    logLevel: 'error',
  });
  return bundle.outputFiles[0].text;
}

/** The page's `snapshotText(content, catalogId)`: a checksummed snapshot, as the page checks them. */
export async function loadSnapshotText() {
  const text = await bundlePageCode('src/app/catalog/test-fixtures.ts', { platform: 'node' });
  return (await import(`data:text/javascript;base64,${Buffer.from(text).toString('base64')}`)).snapshotText;
}
