import { describe, expect, it, vi } from 'vitest';
import type { CatalogSummary, StoreStatus } from '../store/catalog-store';
import { emptyListMessage, statusBanner } from './banner';

const catalog = (enabled = true): CatalogSummary => ({ catalogId: 'c', name: 'C', orgName: 'O', version: 1, enabled, outdated: false });

describe('the store banner', () => {
  const cases: [string, StoreStatus, CatalogSummary[], object | null][] = [
    ['signed out without a message', { state: 'signedOut' }, [], { tone: 'info', message: 'Sign in to use your catalogs.' }],
    ['signed out by the service', { state: 'signedOut', message: 'Signed out.' }, [], { tone: 'info', message: 'Signed out.' }],
    ['locked', { state: 'locked' }, [catalog()], { tone: 'warning', message: 'Connect to the internet.' }],
    ['locked with a reason', { state: 'locked', message: 'Clock changed.' }, [], { tone: 'warning', message: 'Clock changed.' }],
    ['offline', { state: 'offline' }, [], { tone: 'info', message: 'Offline.' }],
    ['an error with a message', { state: 'error', message: 'Sync failed (server error 500).' }, [], { tone: 'warning', message: 'Sync failed (server error 500).' }],
    ['an error without a message', { state: 'error' }, [], null],
    ['syncing with catalogs listed', { state: 'syncing', message: 'Downloading your catalogs…' }, [catalog()], null],
    ['syncing with no catalog yet', { state: 'syncing' }, [], { tone: 'busy', message: 'Downloading your catalogs…' }],
    ['starting', { state: 'starting' }, [], null],
    ['ready', { state: 'ready' }, [catalog()], null],
  ];
  for (const [name, status, catalogs, expected] of cases) {
    it(name, () => {
      const banner = statusBanner(status, catalogs, () => undefined);
      expect(banner === null ? null : { tone: banner.tone, message: banner.message }).toEqual(expected);
    });
  }

  it('offers "Sign in" only when signed out, running what it was given', () => {
    const signIn = vi.fn();
    const banner = statusBanner({ state: 'signedOut' }, [], signIn);
    expect(banner?.action?.label).toBe('Sign in');
    banner?.action?.run();
    expect(signIn).toHaveBeenCalledOnce();
    expect(statusBanner({ state: 'offline' }, [], signIn)?.action).toBeUndefined();
  });
});

describe('the empty list message', () => {
  const cases: [string, StoreStatus, CatalogSummary[], string[], string][] = [
    ['signed out', { state: 'signedOut' }, [catalog(false)], ['n'], 'Sign in from Settings to use your catalogs.'],
    ['locked', { state: 'locked' }, [], [], 'Your catalogs are locked until this computer is back online.'],
    ['syncing', { state: 'syncing' }, [], [], 'Loading catalogs…'],
    ['starting', { state: 'starting' }, [], [], 'Loading catalogs…'],
    ['catalogs turned off', { state: 'ready' }, [catalog(false), catalog()], ['n'], 'All your catalogs are turned off. Turn them on in Settings.'],
    ['no catalog but notices', { state: 'ready' }, [], ['Ask your admin.', 'Trial ends soon.'], 'Ask your admin. Trial ends soon.'],
    ['notices with catalogs listed', { state: 'error' }, [catalog()], ['n'], 'No catalogs yet. Your organization’s catalogs appear here automatically.'],
    ['nothing at all', { state: 'ready' }, [], [], 'No catalogs yet. Your organization’s catalogs appear here automatically.'],
  ];
  for (const [name, status, catalogs, notices, expected] of cases) {
    it(name, () => expect(emptyListMessage(status, catalogs, notices)).toBe(expected));
  }
});
