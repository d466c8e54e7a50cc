import { it } from 'vitest';
import { storeFigures } from './figures';

it('prints store sync and start-from-cache figures', async () => {
  await storeFigures('V8', console.log);
});
