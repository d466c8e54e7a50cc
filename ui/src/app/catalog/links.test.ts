import { describe, expect, it } from 'vitest';
import sharedLinks from '../../../../tests/data/links.json';
import { isAllowedLink } from './links';

// The same list the native link check is held to: what the page shows as openable must open.
interface LinkCase {
  text: string;
  opens?: string;
  refused?: string;
}
const shared = sharedLinks as { cases: LinkCase[] };

describe('isAllowedLink over the links shared with the native check', () => {
  it.each(shared.cases)('$text', ({ text, opens }) => {
    expect(isAllowedLink(text)).toBe(opens !== undefined);
    if (opens !== undefined) expect(new URL(text).href).toBe(opens);
  });
});
