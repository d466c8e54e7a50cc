import { describe, expect, it } from 'vitest';
import {
  ACCESS_ENDED,
  CLOCK_CHANGED,
  NEEDS_NEWER_APP,
  NOT_DOWNLOADED,
  OFFLINE_TOO_LONG,
  accessEnded,
  accessState,
  unavailableReason,
} from './access';
import type { CatalogIndex, IndexEntry } from './cache-files';

const CONTACT = 5_000_000; // local clock at the last contact: any value, only differences count
const SERVER_MS = Date.parse('2030-01-01T00:00:00Z');

function indexWith(extra: Partial<CatalogIndex> = {}): CatalogIndex {
  return {
    format: 1,
    uid: 'u1',
    lastContactServer: '2030-01-01T00:00:00Z',
    lastContactLocal: CONTACT,
    maxSeenLocal: CONTACT,
    offlineGraceSeconds: 3600,
    catalogs: [],
    notices: [],
    ...extra,
  };
}

function entry(accessUntil: string | null, schemaVersion = 1): IndexEntry {
  const checksum = 'a'.repeat(64);
  return { catalogId: 'c', orgId: 'o', orgName: 'O', name: 'C', version: 1, checksum, schemaVersion, accessUntil, file: '' };
}

describe('access window', () => {
  it.each([
    ['no index', null, CONTACT, { ok: false }],
    ['at the last contact', indexWith(), CONTACT, { ok: true }],
    ['exactly at the end of the grace', indexWith(), CONTACT + 3_600_000, { ok: true }],
    ['one millisecond past the grace', indexWith(), CONTACT + 3_600_001, { ok: false, reason: OFFLINE_TOO_LONG }],
    ['grace 0 at the sync time', indexWith({ offlineGraceSeconds: 0 }), CONTACT, { ok: true }],
    ['grace 0 once the clock moved on', indexWith({ offlineGraceSeconds: 0 }), CONTACT + 1, { ok: false, reason: OFFLINE_TOO_LONG }],
    ['clock back exactly 600,000 below the highest seen', indexWith({ maxSeenLocal: CONTACT + 1_200_000 }), CONTACT + 600_000, { ok: true }],
    ['clock back 600,001 below the highest seen', indexWith({ maxSeenLocal: CONTACT + 1_200_000 }), CONTACT + 599_999, { ok: false, reason: CLOCK_CHANGED }],
    ['rollback is tested before the grace', indexWith({ maxSeenLocal: CONTACT + 9_000_000 }), CONTACT + 4_000_000, { ok: false, reason: CLOCK_CHANGED }],
  ])('%s', (_case, index, now, expected) => {
    expect(accessState(index, now)).toEqual(expected);
  });
});

describe('access end of a catalog, on the estimated service time', () => {
  const index = indexWith();
  it.each([
    ['no end', null, CONTACT + 1e12, false],
    ['ending at the estimate', '2030-01-01T00:00:00Z', CONTACT, true],
    ['ending one millisecond after the estimate', '2030-01-01T00:00:00.001Z', CONTACT, false],
    ['a day ahead, clock moved on by a day', '2030-01-02T00:00:00Z', CONTACT + 86_400_000, true],
    ['a day ahead, clock moved on by a day less 1 ms', '2030-01-02T00:00:00Z', CONTACT + 86_399_999, false],
    ['an offset zone is compared as an instant', '2030-01-01T01:00:00+01:00', CONTACT, true],
  ])('%s', (_case, accessUntil, now, ended) => {
    expect(accessEnded(entry(accessUntil), index, now)).toBe(ended);
  });

  it('ignores the absolute local time', () => {
    const farLocal = indexWith({ lastContactLocal: SERVER_MS + 10 * 86_400_000, maxSeenLocal: 0 });
    expect(accessEnded(entry('2030-01-01T00:00:01Z'), farLocal, farLocal.lastContactLocal)).toBe(false);
  });
});

describe('why a catalog is unavailable, in order', () => {
  const index = indexWith();
  const ok = { ok: true };
  it.each([
    ['access refused wins over everything', { ok: false, reason: CLOCK_CHANGED }, entry('2029-01-01T00:00:00Z'), true, CLOCK_CHANGED],
    ['ended access wins over a held snapshot', ok, entry('2029-01-01T00:00:00Z'), true, ACCESS_ENDED],
    ['a held snapshot is usable', ok, entry(null), true, undefined],
    ['no snapshot of a supported format', ok, entry(null), false, NOT_DOWNLOADED],
    ['no snapshot of an unknown format', ok, entry(null, 2), false, NEEDS_NEWER_APP],
  ])('%s', (_case, access, catalog, held, reason) => {
    expect(unavailableReason(catalog, index, access, CONTACT, held)).toBe(reason);
  });
});
