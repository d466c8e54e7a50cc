import type { CatalogSummary, StoreStatus } from '../store/catalog-store';
import type { AppInfo, UpdateStatus } from '../shell/types';

/** "just now", "5 min ago", "2 h ago", "1 day ago"; each step rounds the rounded value of the one before. */
export function relativeTime(elapsedMs: number): string {
  const seconds = Math.max(0, Math.round(elapsedMs / 1000));
  if (seconds < 60) return 'just now';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? '1 day ago' : `${days} days ago`;
}

export function syncLine(status: StoreStatus, now: number): string {
  if (status.state === 'syncing') return 'Syncing…';
  if (status.lastSyncedAt !== undefined) return `Last synced ${relativeTime(now - status.lastSyncedAt)}`;
  return 'Not synced yet';
}

export function updateLine(info: AppInfo | null, status: UpdateStatus | null, checked: boolean): string {
  if (!info?.updaterConfigured) return 'Automatic updates are not set up for this build.';
  if (status?.managed) return 'Your IT department installs updates on this computer.';
  if (status?.available) return `Version ${status.version ?? ''} is ready to install.`;
  if (checked) return 'You have the latest version.';
  return 'Updates download on their own and install when you restart Kivo.';
}

/** The store's message over the catalogs: plain when offline, else a warning; none once signed out. */
export function storeNotice({ state, message }: StoreStatus): { message: string; warning: boolean } | null {
  if (!message || state === 'signedOut') return null;
  return { message, warning: state !== 'offline' };
}

/** The muted line under a catalog's name. */
export function catalogLine(catalog: CatalogSummary): string {
  const line = `${catalog.orgName} · version ${catalog.version}`;
  if (catalog.unavailable !== undefined) return `${line} · ${catalog.unavailable}`;
  return catalog.outdated ? `${line} · update pending` : line;
}

/** The sync part of the support details, such as "3 catalogs, 1 unavailable, last synced …, state ready". */
export function syncSummary(catalogs: readonly CatalogSummary[], status: StoreStatus): string {
  const count = catalogs.length;
  const unavailable = catalogs.filter((catalog) => catalog.unavailable !== undefined).length;
  const parts = [`${count} ${count === 1 ? 'catalog' : 'catalogs'}`];
  if (unavailable > 0) parts.push(`${unavailable} unavailable`);
  parts.push(
    status.lastSyncedAt === undefined ? 'not synced yet' : `last synced ${new Date(status.lastSyncedAt).toISOString()}`,
  );
  parts.push(`state ${status.state}`);
  return parts.join(', ');
}

/** The note on terminals, naming emulators that the platform's terminal list knows. */
export function terminalNote(platform: string | undefined): string {
  const examples =
    platform === 'linux' ? 'GNOME Terminal, Konsole, xterm, x3270' : 'Windows Terminal, PuTTY, Reflection, BlueZone';
  return (
    `In a terminal or host screen (${examples} and others), single lines are typed, ` +
    'and text with several lines is copied for you to paste, because each line break would act as Enter.'
  );
}
