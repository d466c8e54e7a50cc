import { parseDateTime } from '../catalog/dates';
import { SUPPORTED_SCHEMA_VERSIONS } from '../catalog/snapshot';
import type { CatalogIndex, IndexEntry } from './cache-files';

/** How far the clock may stand behind the highest time seen, and how often that time is saved. */
export const ACCESS_TOLERANCE_MS = 600_000;

export const CLOCK_CHANGED = 'Your computer’s clock changed. Connect to the internet to keep using your catalogs.';
export const OFFLINE_TOO_LONG = 'You have been offline for too long. Connect to the internet to keep using your catalogs.';
export const ACCESS_ENDED = 'Your access to this catalog has ended.';
export const NOT_DOWNLOADED = 'Not downloaded yet.';
export const NEEDS_NEWER_APP = 'Needs a newer version of the app.';

export interface AccessState {
  ok: boolean;
  reason?: string;
}

/** Whether the cached catalogs may be used at `now`. */
export function accessState(index: CatalogIndex | null, now: number): AccessState {
  if (!index) return { ok: false };
  if (now < index.maxSeenLocal - ACCESS_TOLERANCE_MS) return { ok: false, reason: CLOCK_CHANGED };
  if (now - index.lastContactLocal > index.offlineGraceSeconds * 1000) return { ok: false, reason: OFFLINE_TOO_LONG };
  return { ok: true };
}

/**
 * The service's time is estimated from the last contact plus the local time elapsed since, so the
 * local clock only ever measures a duration.
 */
export function accessEnded(entry: IndexEntry, index: CatalogIndex, now: number): boolean {
  if (entry.accessUntil === null) return false;
  const serverNow = parseDateTime(index.lastContactServer)! + (now - index.lastContactLocal);
  return parseDateTime(entry.accessUntil)! <= serverNow;
}

export function isSupportedSchema(schemaVersion: number): boolean {
  return SUPPORTED_SCHEMA_VERSIONS.includes(schemaVersion);
}

/** Why a catalog of the index cannot be used, or undefined when it can. */
export function unavailableReason(
  entry: IndexEntry,
  index: CatalogIndex,
  access: AccessState,
  now: number,
  hasSnapshot: boolean,
): string | undefined {
  if (!access.ok) return access.reason;
  if (accessEnded(entry, index, now)) return ACCESS_ENDED;
  if (hasSnapshot) return undefined;
  return isSupportedSchema(entry.schemaVersion) ? NOT_DOWNLOADED : NEEDS_NEWER_APP;
}
