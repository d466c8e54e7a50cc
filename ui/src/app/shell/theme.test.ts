import { describe, expect, it } from 'vitest';
import type { Bridge } from './bridge';
import { applyTheme } from './theme';

function documentRoot(initial: string | null) {
  let theme = initial;
  return {
    get theme() {
      return theme;
    },
    setAttribute: (_name: string, value: string) => void (theme = value),
    removeAttribute: () => void (theme = null),
  };
}

describe('applyTheme', () => {
  it.each([
    ['dark', null, 'dark'],
    ['light', 'dark', 'light'],
    ['system', 'dark', null],
    ['sepia', 'light', null],
  ])('theme %j over data-theme %j gives %j', async (theme, before, after) => {
    const root = documentRoot(before);
    await applyTheme({ settingsGet: () => Promise.resolve({ theme }) } as unknown as Bridge, root);
    expect(root.theme).toBe(after);
  });

  it('follows the system when settings_get is refused', async () => {
    const root = documentRoot('dark');
    const refused = { settingsGet: () => Promise.reject('Command settings_get not allowed for window toast.') };
    await applyTheme(refused as unknown as Bridge, root);
    expect(root.theme).toBeNull();
  });
});
