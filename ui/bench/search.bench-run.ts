import { it } from 'vitest';
import { searchFigures, verifyFigures } from './figures';

it('prints search and verification figures', async () => {
  await searchFigures('V8', console.log);
  await verifyFigures('V8', console.log);
});
