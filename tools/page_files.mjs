// The page's build output as the executable embeds it: every file under the build folder, in a
// fixed order, each brotli-compressed at quality 11. Shared by the embedding and the size benchmark.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

/** Every file under `dir`, folders walked in name order. */
export function pageFiles(dir) {
  return readdirSync(dir)
    .sort()
    .flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? pageFiles(path) : [path];
    });
}

/** `plain` compressed the way the executable holds it. */
export function packedForEmbedding(plain) {
  return brotliCompressSync(plain, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: plain.length },
  });
}
