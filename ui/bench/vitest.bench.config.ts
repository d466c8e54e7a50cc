import { defineConfig } from 'vitest/config';

// Benchmarks print figures and assert nothing; they never run with the tests.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench-run.ts'],
    // One benchmark at a time, so the two do not slow each other down.
    fileParallelism: false,
    environment: 'node',
    testTimeout: 600_000,
    env: { TZ: 'UTC' },
  },
});
