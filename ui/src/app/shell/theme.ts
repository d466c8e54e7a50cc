import type { Bridge } from './bridge';
import type { Theme } from './types';

/**
 * Sets the document root's theme from the settings; "system" (and any failure, such as the refusal
 * the toast window always gets) leaves the choice to the system's colour scheme.
 */
export async function applyTheme(bridge: Bridge, root: Pick<Element, 'setAttribute' | 'removeAttribute'>) {
  let theme: Theme = 'system';
  try {
    theme = (await bridge.settingsGet()).theme;
  } catch {
    // Not reported: following the system is the intended fallback.
  }
  if (theme === 'light' || theme === 'dark') root.setAttribute('data-theme', theme);
  else root.removeAttribute('data-theme');
}
