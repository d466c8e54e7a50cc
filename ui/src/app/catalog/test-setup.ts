// Dates are formatted in the computer's zone: tests fix it. Imported first by the tests that
// format dates (also usable as a vitest setup file).
(globalThis as unknown as { process: { env: Record<string, string> } }).process.env['TZ'] = 'America/New_York';
