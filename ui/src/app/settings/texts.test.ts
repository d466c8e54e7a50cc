import { describe, expect, it } from 'vitest';
import type { CatalogSummary } from '../store/catalog-store';
import type { AppInfo, UpdateStatus } from '../shell/types';
import { catalogLine, relativeTime, storeNotice, syncLine, syncSummary, terminalNote, updateLine } from './texts';

const catalog: CatalogSummary = {
  catalogId: 'c1',
  name: 'Support',
  orgName: 'Acme',
  version: 7,
  enabled: true,
  outdated: false,
};

describe('relativeTime', () => {
  it.each([
    [-5_000, 'just now'],
    [59_499, 'just now'],
    [59_500, '1 min ago'],
    [90_000, '2 min ago'],
    [3_569_000, '59 min ago'],
    [3_570_000, '1 h ago'],
    [23 * 3_600_000, '23 h ago'],
    [36 * 3_600_000, '2 days ago'],
    [24 * 3_600_000, '1 day ago'],
  ])('%i ms reads %s', (elapsed, text) => {
    expect(relativeTime(elapsed)).toBe(text);
  });
});

describe('syncLine', () => {
  it('follows the store', () => {
    expect(syncLine({ state: 'syncing', lastSyncedAt: 0 }, 90_000)).toBe('Syncing…');
    expect(syncLine({ state: 'ready', lastSyncedAt: 0 }, 90_000)).toBe('Last synced 2 min ago');
    expect(syncLine({ state: 'ready', lastSyncedAt: 100_000 }, 0)).toBe('Last synced just now');
    expect(syncLine({ state: 'offline' }, 0)).toBe('Not synced yet');
  });
});

describe('updateLine', () => {
  const info = { updaterConfigured: true } as AppInfo;
  const status = (extra: Partial<UpdateStatus>): UpdateStatus => ({
    configured: true,
    managed: false,
    available: false,
    version: null,
    ...extra,
  });
  it.each([
    ['no updater', { updaterConfigured: false } as AppInfo, status({ managed: true }), true, 'Automatic updates are not set up for this build.'],
    ['no info yet', null, null, false, 'Automatic updates are not set up for this build.'],
    ['managed first', info, status({ managed: true, available: true }), true, 'Your IT department installs updates on this computer.'],
    ['available', info, status({ available: true, version: '0.2.0' }), true, 'Version 0.2.0 is ready to install.'],
    ['checked', info, status({}), true, 'You have the latest version.'],
    ['otherwise', info, null, false, 'Updates download on their own and install when you restart Kivo.'],
  ])('%s', (_name, appInfo, update, checked, text) => {
    expect(updateLine(appInfo, update, checked)).toBe(text);
  });
});

describe('storeNotice', () => {
  it.each([
    [{ state: 'offline', message: 'Offline.' }, { message: 'Offline.', warning: false }],
    [{ state: 'error', message: 'Sync failed.' }, { message: 'Sync failed.', warning: true }],
    [{ state: 'locked', message: 'Locked.' }, { message: 'Locked.', warning: true }],
    [{ state: 'signedOut', message: 'Signed out.' }, null],
    [{ state: 'ready' }, null],
  ] as const)('%o', (status, notice) => {
    expect(storeNotice(status)).toEqual(notice);
  });
});

describe('catalogLine', () => {
  it('shows the unavailable reason in place of "update pending"', () => {
    expect(catalogLine(catalog)).toBe('Acme · version 7');
    expect(catalogLine({ ...catalog, outdated: true })).toBe('Acme · version 7 · update pending');
    expect(catalogLine({ ...catalog, outdated: true, unavailable: 'Access ended.' })).toBe('Acme · version 7 · Access ended.');
  });
});

describe('syncSummary', () => {
  it('counts catalogs and the unavailable ones', () => {
    const synced = { state: 'ready' as const, lastSyncedAt: Date.UTC(2026, 0, 5, 9, 30) };
    expect(syncSummary([catalog, { ...catalog, unavailable: 'x' }, catalog], synced)).toBe(
      '3 catalogs, 1 unavailable, last synced 2026-01-05T09:30:00.000Z, state ready',
    );
    expect(syncSummary([catalog], { state: 'offline' })).toBe('1 catalog, not synced yet, state offline');
    expect(syncSummary([], { state: 'signedOut' })).toBe('0 catalogs, not synced yet, state signedOut');
  });
});

describe('terminalNote', () => {
  const tail =
    ' and others), single lines are typed, and text with several lines is copied for you to paste, because each line break would act as Enter.';
  it('names the terminals of the platform', () => {
    expect(terminalNote('linux')).toBe(`In a terminal or host screen (GNOME Terminal, Konsole, xterm, x3270${tail}`);
    for (const platform of ['windows', 'browser', undefined])
      expect(terminalNote(platform)).toBe(`In a terminal or host screen (Windows Terminal, PuTTY, Reflection, BlueZone${tail}`);
  });
});
