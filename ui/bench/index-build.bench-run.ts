import { it } from 'vitest';
import { indexBuildFigures } from './figures';

// A file of its own, so the build is the first of its process.
it('prints the first index build of a process', async () => {
  await indexBuildFigures('V8', console.log);
});
