// Prints the size of every file of the page's build output, plain and brotli-compressed the way
// tools/embed_assets.mjs embeds it, with the totals against the page's limits.
//   node bench/assets.mjs [build folder]   (default: ../build/dist/desktop/browser, CMake's build)
import { readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { packedForEmbedding, pageFiles } from '../../tools/page_files.mjs';

const LIMIT_PLAIN = 383_000;
const LIMIT_BROTLI = 113_000;

const here = dirname(fileURLToPath(import.meta.url));
const distDir = process.argv[2] ?? join(here, '..', '..', 'build', 'dist', 'desktop', 'browser');

const rows = pageFiles(distDir).map((path) => {
  const plain = readFileSync(path);
  return { name: relative(distDir, path), plain: plain.length, brotli: packedForEmbedding(plain).length };
});
const total = rows.reduce((sum, row) => ({ plain: sum.plain + row.plain, brotli: sum.brotli + row.brotli }), {
  plain: 0,
  brotli: 0,
});

const width = Math.max(...rows.map((row) => row.name.length), 'total'.length);
const line = (name, plain, brotli) =>
  `${name.padEnd(width)}  ${String(plain).padStart(9)}  ${String(brotli).padStart(9)}`;
console.log(`page build output: ${distDir}`);
console.log(line('file', 'plain', 'brotli'));
for (const row of rows) console.log(line(row.name, row.plain, row.brotli));
console.log(line('total', total.plain, total.brotli));
console.log(line('limit', LIMIT_PLAIN, LIMIT_BROTLI));
console.log(line('room', LIMIT_PLAIN - total.plain, LIMIT_BROTLI - total.brotli));
