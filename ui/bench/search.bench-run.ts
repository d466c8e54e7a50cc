import { it } from 'vitest';
import { searchFigures } from './figures';

it('prints search and verification figures', async () => {
  await searchFigures('V8', console.log);
});
