// Bundles a benchmark entry for JavaScriptCore (the jsc shell or the webview) as an ES module, so
// that the entry may await its work at the top level. A worker the code starts the way the page
// does, new Worker(new URL('./file', import.meta.url), ...), is bundled beside it under its own
// name, and the address in the call is changed to that file.
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { basename, dirname, extname, join, resolve } from 'node:path';
import { build } from 'esbuild';

const WORKER_CALL = /(new\s+Worker\s*\(\s*new\s+URL\s*\(\s*)(['"])([^'"]+)\2(\s*,\s*import\.meta\.url\s*\))/g;

function workerSource(from, address) {
  const path = resolve(dirname(from), address);
  const found = ['', '.ts', '.js'].map((suffix) => path + suffix).find((candidate) => existsSync(candidate));
  if (!found) throw new Error(`${from}: no worker file ${address}`);
  return found;
}

/** Bundles `entry` into `folder` as `outputName`; returns the names of every file written. */
export async function bundleEntry(entry, folder, outputName = 'bench.mjs') {
  const workers = new Map(); // source path -> output name
  const workerPlugin = {
    name: 'workers',
    setup(build) {
      build.onLoad({ filter: /\.[cm]?[jt]s$/ }, async (args) => {
        if (args.path.includes('node_modules')) return undefined;
        const text = await readFile(args.path, 'utf8');
        if (!text.includes('import.meta.url')) return undefined;
        const contents = text.replace(WORKER_CALL, (_, before, quote, address, after) => {
          const source = workerSource(args.path, address);
          if (!workers.has(source)) workers.set(source, `${basename(source, extname(source))}-${workers.size}.mjs`);
          return `${before}${quote}./${workers.get(source)}${quote}${after}`;
        });
        if (contents === text) return undefined;
        return { contents, loader: /\.[cm]?ts$/.test(args.path) ? 'ts' : 'js', resolveDir: dirname(args.path) };
      });
    },
  };
  const written = [];
  const bundle = async (source, name) => {
    await build({
      entryPoints: [source],
      bundle: true,
      format: 'esm',
      target: 'es2022',
      outfile: join(folder, name),
      logLevel: 'warning',
      define: { ngDevMode: 'false' },
      plugins: [workerPlugin],
    });
    written.push(name);
  };
  await bundle(entry, outputName);
  // A worker may start workers of its own: bundle until none is new.
  for (const [source, name] of workers) await bundle(source, name);
  return written;
}
