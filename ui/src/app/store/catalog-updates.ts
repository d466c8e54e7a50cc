import type { Manifest, ManifestEntry } from '../catalog/schemas';
import { verifySnapshot, type VerifiedSnapshot } from '../catalog/snapshot';
import type { Bridge } from '../shell/bridge';
import { isSupportedSchema } from './access';
import { snapshotFileName, type CatalogIndex, type IndexEntry } from './cache-files';

export type StoreBridge = Pick<
  Bridge,
  | 'accountStatus'
  | 'api'
  | 'cacheRead'
  | 'cacheWrite'
  | 'cacheRemove'
  | 'cacheList'
  | 'signOut'
  | 'checkUpdate'
  | 'updateStatus'
>;

/** Thrown by a run's check once the store has moved on without it. */
export class StaleRun extends Error {}

type Fetched = { kind: 'downloaded'; snapshot: VerifiedSnapshot; file: string } | { kind: 'gone' } | { kind: 'failed' };

export interface CatalogUpdates {
  entries: IndexEntry[];
  snapshots: Map<string, VerifiedSnapshot>;
  outdated: Set<string>;
}

/** The manifest's entries, each catalog id once: the first entry wins. */
export function distinctEntries(manifest: Manifest): ManifestEntry[] {
  const seen = new Set<string>();
  return manifest.catalogs.filter((entry) => {
    if (!seen.has(entry.catalogId)) return seen.add(entry.catalogId);
    console.warn(`manifest names catalog ${entry.catalogId} more than once; the first entry is used`);
    return false;
  });
}

async function download(bridge: StoreBridge, entry: ManifestEntry, check: () => void): Promise<Fetched> {
  check();
  try {
    const answer = await bridge.api('GET', `/v1/catalogs/${entry.catalogId}/snapshot`);
    check();
    if (answer.status === 403 || answer.status === 404) return { kind: 'gone' };
    if (answer.status !== 200) return { kind: 'failed' };
    const verified = await verifySnapshot(answer.body, { catalogId: entry.catalogId, checksum: entry.checksum });
    check();
    if (!verified.ok) {
      console.warn(`snapshot for ${entry.catalogId} rejected: ${verified.reason}`);
      return { kind: 'failed' };
    }
    const file = snapshotFileName(entry.catalogId, entry.checksum);
    await bridge.cacheWrite(file, answer.body);
    return { kind: 'downloaded', snapshot: verified.snapshot, file };
  } catch (error) {
    if (error instanceof StaleRun) throw error;
    return { kind: 'failed' };
  }
}

/**
 * Brings every catalog of the manifest up to date, one download at a time. `previous` is the old
 * index only when it belongs to the manifest's account, and `held` its snapshots.
 */
export async function updateCatalogs(
  bridge: StoreBridge,
  entries: readonly ManifestEntry[],
  previous: CatalogIndex | null,
  held: ReadonlyMap<string, VerifiedSnapshot>,
  check: () => void,
): Promise<CatalogUpdates> {
  const snapshots = new Map(held);
  const outdated = new Set<string>();
  const updated: IndexEntry[] = [];
  for (const entry of entries) {
    const prev = previous?.catalogs.find((old) => old.catalogId === entry.catalogId);
    const hasSnapshot = snapshots.has(entry.catalogId);
    if (prev && hasSnapshot && prev.checksum === entry.checksum) {
      updated.push({ ...entry, file: prev.file });
      continue;
    }
    const fetched: Fetched = isSupportedSchema(entry.schemaVersion)
      ? await download(bridge, entry, check)
      : { kind: 'failed' };
    if (fetched.kind === 'downloaded') {
      snapshots.set(entry.catalogId, fetched.snapshot);
      updated.push({ ...entry, file: fetched.file });
    } else if (fetched.kind === 'gone') {
      snapshots.delete(entry.catalogId);
    } else if (prev && hasSnapshot) {
      // The old snapshot stays in use until a later sync gets the new one.
      updated.push({ ...prev, name: entry.name, accessUntil: entry.accessUntil });
      outdated.add(entry.catalogId);
    } else {
      updated.push({ ...entry, file: '' });
      snapshots.delete(entry.catalogId);
    }
  }
  const named = new Set(updated.filter((entry) => entry.file !== '').map((entry) => entry.catalogId));
  for (const catalogId of [...snapshots.keys()]) if (!named.has(catalogId)) snapshots.delete(catalogId);
  return { entries: updated, snapshots, outdated };
}
