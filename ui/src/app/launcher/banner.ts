import type { CatalogSummary, StoreStatus } from '../store/catalog-store';

export type BannerTone = 'info' | 'warning' | 'busy' | 'error';

export interface Banner {
  tone: BannerTone;
  message: string;
  action?: { label: string; run: () => void };
}

export const bannerIcons: Readonly<Record<BannerTone, string>> = {
  busy: 'refresh',
  info: 'info',
  warning: 'alert',
  error: 'alert',
};

/** The banner the store's condition asks for, if any; `signIn` is what the sign-in button runs. */
export function statusBanner(status: StoreStatus, catalogs: readonly CatalogSummary[], signIn: () => void): Banner | null {
  switch (status.state) {
    case 'signedOut':
      return {
        tone: 'info',
        message: status.message || 'Sign in to use your catalogs.',
        action: { label: 'Sign in', run: signIn },
      };
    case 'locked':
      return { tone: 'warning', message: status.message || 'Connect to the internet.' };
    case 'offline':
      return offlineBanner(status, catalogs);
    case 'error':
      return status.message ? { tone: 'warning', message: status.message } : null;
    case 'syncing':
      return catalogs.length > 0 ? null : { tone: 'busy', message: status.message || 'Downloading your catalogs…' };
    case 'starting':
    case 'ready':
      return null;
  }
}

/** Why the catalogs that are turned on cannot be used, each reason once. */
function unavailableReasons(catalogs: readonly CatalogSummary[]): string[] {
  const reasons = catalogs.filter((catalog) => catalog.enabled).map((catalog) => catalog.unavailable);
  return [...new Set(reasons.filter((reason) => reason !== undefined))];
}

/**
 * The status goes offline only at a failed sync, while the saved catalogs may run out at any
 * later `touch`: then the banner says why instead of claiming they are in use.
 */
function offlineBanner(status: StoreStatus, catalogs: readonly CatalogSummary[]): Banner {
  const usable = catalogs.some((catalog) => catalog.enabled && catalog.unavailable === undefined);
  const reasons = unavailableReasons(catalogs);
  if (!usable && reasons.length > 0) return { tone: 'warning', message: reasons.join(' ') };
  return { tone: 'info', message: status.message || 'Offline.' };
}

/** What the list says when the library holds no catalog and no search runs. */
export function emptyListMessage(status: StoreStatus, catalogs: readonly CatalogSummary[], notices: readonly string[]): string {
  if (status.state === 'signedOut') return 'Sign in from Settings to use your catalogs.';
  if (status.state === 'locked') return 'Your catalogs are locked until this computer is back online.';
  if (status.state === 'syncing' || status.state === 'starting') return 'Loading catalogs…';
  if (catalogs.length > 0 && catalogs.every((catalog) => !catalog.enabled)) {
    return 'All your catalogs are turned off. Turn them on in Settings.';
  }
  const reasons = unavailableReasons(catalogs);
  if (reasons.length > 0) return reasons.join(' ');
  if (catalogs.length === 0 && notices.length > 0) return notices.join(' ');
  return 'No catalogs yet. Your organization’s catalogs appear here automatically.';
}
