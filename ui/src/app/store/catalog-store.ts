import { computed, signal } from '@angular/core';
import '../catalog/zod-config';
import * as z from 'zod/mini';
import { parseDateTime } from '../catalog/dates';
import { manifestSchema, type CatalogRecord, type Manifest } from '../catalog/schemas';
import { verifySnapshot, type VerifiedSnapshot } from '../catalog/snapshot';
import { readingInWorkers } from '../library/catalog-reading';
import { Library, offerIndexParts } from '../library/library';
import { errorText, isCommandError } from '../shell/bridge';
import type { ShellStore } from '../shell/store';
import type { AccountStatus, ApiResponse } from '../shell/types';
import { ACCESS_TOLERANCE_MS, accessState, unavailableReason } from './access';
import {
  INDEX_FILE,
  SNAPSHOT_FILE_PREFIX,
  USER_STATE_FILE,
  cacheText,
  catalogIndexSchema,
  emptyUserState,
  parseJsonAs,
  userStateSchema,
  type CatalogIndex,
  type IndexEntry,
  type UserState,
} from './cache-files';
import { StaleRun, distinctEntries, updateCatalogs, type StoreBridge } from './catalog-updates';
import { RESOLVE_SIGNED_OUT, ResolveError, UNEXPECTED_RESPONSE, resolveTransportError, resolvedRecord } from './resolve';
import { withEnabled, withPinToggled, withUse } from './user-state';

export type StoreState = 'starting' | 'signedOut' | 'syncing' | 'ready' | 'error' | 'offline' | 'locked';

export interface StoreStatus {
  state: StoreState;
  message?: string;
  lastSyncedAt?: number;
}

export interface CatalogSummary {
  catalogId: string;
  name: string;
  icon?: string;
  orgName: string;
  version: number;
  enabled: boolean;
  outdated: boolean;
  unavailable?: string;
}

/** Local time in milliseconds since the epoch. */
export type Clock = () => number;

export const DOWNLOADING = 'Downloading your catalogs…';
export const SIGNED_OUT_BY_SERVICE =
  'This computer was signed out of your account. Sign in again to use your catalogs.';
export const OFFLINE = 'Offline. Using the catalogs saved on this computer.';
export const UPDATE_NEEDED = 'This version of Kivo is out of date. Restart Kivo to install the update.';
// A build without a release channel never receives the update that a restart would install.
export const INSTALL_NEWER_VERSION = 'This version of Kivo is out of date. Install a newer version to keep using your catalogs.';

export function notSavedMessage(failure: unknown): string {
  return `Your catalogs could not be saved on this computer (${errorText(failure)}).`;
}

const SIGNED_OUT_ACCOUNT: AccountStatus = { signedIn: false, email: null, uid: null, deviceId: null };
const updateAnswerSchema = z.object({ message: z.string().check(z.minLength(1), z.maxLength(500)) });

function notUpdatedMessage(count: number): string {
  return `${count} ${count === 1 ? 'catalog' : 'catalogs'} could not be updated. Retrying later.`;
}

function sameSources(a: readonly object[], b: readonly object[]): boolean {
  return a.length === b.length && a.every((snapshot, i) => snapshot === b[i]);
}

/**
 * The highest time seen after a sync. When the service's time agrees with the local clock, the
 * clock is right again, so a time seen while it ran ahead no longer locks the catalogs.
 */
function maxSeenAfterSync(manifest: Manifest, syncedAt: number, previous: CatalogIndex | null): number {
  const serverTime = parseDateTime(manifest.serverTime);
  const confirmed = serverTime !== undefined && Math.abs(serverTime - syncedAt) <= ACCESS_TOLERANCE_MS;
  return confirmed ? syncedAt : Math.max(syncedAt, previous?.maxSeenLocal ?? syncedAt);
}

function buildIndex(manifest: Manifest, catalogs: IndexEntry[], syncedAt: number, previous: CatalogIndex | null): CatalogIndex {
  return {
    format: 1,
    uid: manifest.account.uid,
    lastContactServer: manifest.serverTime,
    lastContactLocal: syncedAt,
    maxSeenLocal: maxSeenAfterSync(manifest, syncedAt, previous),
    offlineGraceSeconds: manifest.offlineGraceSeconds,
    catalogs,
    notices: manifest.notices ?? [],
  };
}

/** The page's single owner of the signed-in account's catalogs, their cache and their sync. */
export class CatalogStore implements ShellStore {
  readonly #accountValue = signal<AccountStatus | null>(null);
  readonly #statusValue = signal<StoreStatus>({ state: 'starting' });
  readonly #nowValue = signal(0);
  readonly #indexValue = signal<CatalogIndex | null>(null);
  readonly #snapshotsValue = signal<ReadonlyMap<string, VerifiedSnapshot>>(new Map());
  readonly #outdatedValue = signal<ReadonlySet<string>>(new Set());
  readonly #userStateValue = signal<UserState>(emptyUserState());

  readonly account = this.#accountValue.asReadonly();
  readonly status = this.#statusValue.asReadonly();
  readonly now = this.#nowValue.asReadonly();
  readonly index = this.#indexValue.asReadonly();
  readonly snapshots = this.#snapshotsValue.asReadonly();
  readonly outdated = this.#outdatedValue.asReadonly();
  readonly userState = this.#userStateValue.asReadonly();
  readonly pinned = computed(() => this.userState().pinned);
  readonly recent = computed(() => this.userState().recent);
  readonly notices = computed(() => this.index()?.notices ?? []);
  readonly access = computed(() => accessState(this.index(), this.now()));
  readonly catalogs = computed(() => this.summaries());
  readonly #usableSnapshots = computed(() => this.usable(), { equal: sameSources });
  readonly library = computed(() => this.libraryOf(this.#usableSnapshots()));

  // Built in turns while the cache was read, for the sources the cache gave.
  #preparedLibrary: Library | undefined;
  #inFlight: Promise<void> | undefined;
  #lastAttempt = 0;
  #persistedMaxSeen = 0;
  // Bumped whenever everything is forgotten: work started before that must not write or commit.
  #generation = 0;

  readonly #bridge: StoreBridge;
  readonly #clock: Clock;

  constructor(bridge: StoreBridge, clock: Clock = Date.now) {
    this.#bridge = bridge;
    this.#clock = clock;
    this.#nowValue.set(clock());
  }

  async init(): Promise<void> {
    const previousUid = this.account()?.uid;
    const account = await this.#bridge.accountStatus();
    this.#accountValue.set(account);
    this.touch();
    if (!account.signedIn || !account.uid) {
      // A sign-out by the service says why; the "account:changed" that follows must not erase it.
      const current = this.status();
      this.forgetEverything();
      this.#statusValue.set(current.state === 'signedOut' && current.message ? current : { state: 'signedOut' });
      return;
    }
    if (previousUid && previousUid !== account.uid) this.forgetEverything();
    const generation = this.#generation;
    const loaded = await this.loadCache(account.uid);
    if (generation !== this.#generation) return;
    const library = await Library.inTurns(usableSources(loaded.index, loaded.userState, loaded.snapshots, this.now()));
    if (generation !== this.#generation) return;
    this.#preparedLibrary = library;
    this.#userStateValue.set(loaded.userState);
    this.#indexValue.set(loaded.index);
    this.#snapshotsValue.set(loaded.snapshots);
    if (loaded.index) {
      this.#persistedMaxSeen = loaded.index.maxSeenLocal;
      this.#statusValue.set({ state: 'ready', lastSyncedAt: loaded.index.lastContactLocal });
    } else {
      this.#statusValue.set({ state: 'syncing', message: DOWNLOADING });
    }
    void library.prepareSearch();
    void this.sync();
  }

  touch(): void {
    const t = this.#clock();
    this.#nowValue.set(t);
    const index = this.index();
    if (!index || t <= index.maxSeenLocal) return;
    const advanced = { ...index, maxSeenLocal: t };
    this.#indexValue.set(advanced);
    if (t - this.#persistedMaxSeen > ACCESS_TOLERANCE_MS) {
      this.#persistedMaxSeen = t;
      this.writeInBackground(INDEX_FILE, advanced);
    }
  }

  /** One sync at a time: a call while one runs shares it. Fails only when `index.json` cannot be written. */
  sync(): Promise<void> {
    if (!this.#inFlight) {
      const run: Promise<void> = this.runSync(this.#generation).finally(() => {
        if (this.#inFlight === run) this.#inFlight = undefined;
      });
      this.#inFlight = run;
    }
    return this.#inFlight;
  }

  syncIfStale(maxAgeMs: number): Promise<void> {
    return this.#clock() - this.#lastAttempt >= maxAgeMs ? this.sync() : Promise.resolve();
  }

  /**
   * Everything is forgotten before `sign_out` runs, so that nothing of a running sync or of `touch`
   * lands in the cache the native side is clearing. When `sign_out` fails, the state comes back
   * and its error goes to the caller.
   */
  async signOut(): Promise<void> {
    const held = this.heldState();
    this.forgetEverything();
    const generation = this.#generation;
    this.#accountValue.set(SIGNED_OUT_ACCOUNT);
    this.#statusValue.set({ state: 'signedOut' });
    try {
      await this.#bridge.signOut();
    } catch (error) {
      if (generation === this.#generation) this.restore(held);
      throw error;
    }
  }

  /** The record as currently published; fails with a `ResolveError`. Nothing else changes. */
  async resolve(catalogId: string, recordId: string): Promise<CatalogRecord> {
    let answer: ApiResponse;
    try {
      answer = await this.#bridge.api('POST', '/v1/resolve', { catalogId, recordId });
    } catch (error) {
      throw resolveTransportError(error);
    }
    if (answer.status === 401) {
      await this.signedOutByService();
      throw new ResolveError(RESOLVE_SIGNED_OUT);
    }
    return resolvedRecord(answer, recordId);
  }

  recordUse(itemKey: string): void {
    this.changeUserState(withUse(this.userState(), itemKey));
  }

  togglePin(itemKey: string): void {
    this.changeUserState(withPinToggled(this.userState(), itemKey));
  }

  setEnabled(catalogId: string, enabled: boolean): void {
    this.changeUserState(withEnabled(this.userState(), catalogId, enabled));
  }

  private async runSync(generation: number): Promise<void> {
    const check = () => {
      if (generation !== this.#generation) throw new StaleRun();
    };
    try {
      await this.syncSteps(check);
    } catch (error) {
      if (!(error instanceof StaleRun)) throw error;
    }
  }

  private async syncSteps(check: () => void): Promise<void> {
    const account = this.account();
    if (!account?.signedIn || !account.uid) return;
    this.#lastAttempt = this.#clock();
    const current = this.status();
    if (current.state !== 'ready') this.#statusValue.set({ ...current, state: 'syncing' });
    const manifest = await this.fetchManifest(check);
    if (!manifest) return;
    const syncedAt = this.#clock();
    const old = this.index();
    const previous = old?.uid === manifest.account.uid ? old : null;
    const held = previous ? this.snapshots() : new Map<string, VerifiedSnapshot>();
    const updates = await updateCatalogs(this.#bridge, distinctEntries(manifest), previous, held, check);
    const index = buildIndex(manifest, updates.entries, syncedAt, previous);
    check();
    try {
      await this.#bridge.cacheWrite(INDEX_FILE, cacheText(index));
    } catch (error) {
      check();
      // The verified catalogs stay usable for this session; the next sync keeps them and tries the
      // cache again. The old files stay, since the index on disk may still name them.
      this.commit(index, updates.snapshots, updates.outdated, syncedAt);
      this.#statusValue.set({ state: 'error', message: notSavedMessage(error), lastSyncedAt: syncedAt });
      throw error;
    }
    check();
    this.#persistedMaxSeen = index.maxSeenLocal;
    this.commit(index, updates.snapshots, updates.outdated, syncedAt);
    await this.sweep(index, check);
    const notUpdated = index.catalogs.filter((entry) => entry.file === '').length + updates.outdated.size;
    this.#statusValue.set(
      notUpdated > 0
        ? { state: 'error', message: notUpdatedMessage(notUpdated), lastSyncedAt: syncedAt }
        : { state: 'ready', lastSyncedAt: syncedAt },
    );
  }

  /** The manifest, or undefined when the answer has already set the status. */
  private async fetchManifest(check: () => void): Promise<Manifest | undefined> {
    let answer: ApiResponse;
    try {
      answer = await this.#bridge.api('GET', '/v1/manifest');
    } catch (error) {
      check();
      this.manifestCallFailed(error);
      return undefined;
    }
    check();
    if (answer.status === 401) {
      await this.signedOutByService();
    } else if (answer.status === 426) {
      const message = parseJsonAs(answer.body, updateAnswerSchema)?.message ?? (await this.outOfDateMessage());
      check();
      this.setError(message);
      this.#bridge.checkUpdate().catch(() => undefined);
    } else if (answer.status !== 200) {
      this.setError(`Sync failed (server error ${answer.status}).`);
    } else {
      const manifest = parseJsonAs(answer.body, manifestSchema);
      if (manifest) return manifest;
      this.setError(UNEXPECTED_RESPONSE);
    }
    return undefined;
  }

  private manifestCallFailed(error: unknown): void {
    if (isCommandError(error) && error.code === 'not-signed-in') {
      this.forgetEverything();
      this.#accountValue.set(SIGNED_OUT_ACCOUNT);
      this.#statusValue.set({ state: 'signedOut' });
      return;
    }
    const access = this.access();
    this.#statusValue.set(
      access.ok
        ? { state: 'offline', message: OFFLINE, ...this.lastSynced() }
        : { state: 'locked', message: access.reason ?? errorText(error), ...this.lastSynced() },
    );
  }

  /**
   * The status is set before `sign_out` is awaited: its "account:changed" starts an `init` that
   * keeps this message.
   */
  private async signedOutByService(): Promise<void> {
    this.forgetEverything();
    this.#accountValue.set(SIGNED_OUT_ACCOUNT);
    this.#statusValue.set({ state: 'signedOut', message: SIGNED_OUT_BY_SERVICE });
    await this.#bridge.signOut().catch(() => undefined);
  }

  private async outOfDateMessage(): Promise<string> {
    const status = await this.#bridge.updateStatus().catch(() => null);
    return status?.configured === false ? INSTALL_NEWER_VERSION : UPDATE_NEEDED;
  }

  private setError(message: string): void {
    this.#statusValue.set({ state: 'error', message, ...this.lastSynced() });
  }

  private lastSynced(): Pick<StoreStatus, 'lastSyncedAt'> {
    const index = this.index();
    return index ? { lastSyncedAt: index.lastContactLocal } : {};
  }

  /** Removes snapshot files the index no longer names; a failure ends the sweep quietly. */
  private async sweep(index: CatalogIndex, check: () => void): Promise<void> {
    const named = new Set(index.catalogs.map((entry) => entry.file));
    try {
      const names = await this.#bridge.cacheList();
      for (const name of names) {
        if (!name.startsWith(SNAPSHOT_FILE_PREFIX) || named.has(name)) continue;
        check();
        await this.#bridge.cacheRemove(name);
      }
    } catch (error) {
      if (error instanceof StaleRun) throw error;
    }
  }

  private commit(
    index: CatalogIndex,
    snapshots: ReadonlyMap<string, VerifiedSnapshot>,
    outdated: ReadonlySet<string>,
    syncedAt: number,
  ): void {
    this.#indexValue.set(index);
    this.#snapshotsValue.set(snapshots);
    this.#outdatedValue.set(outdated);
    this.#nowValue.set(syncedAt);
  }

  private heldState() {
    return {
      account: this.account(),
      status: this.status(),
      index: this.index(),
      snapshots: this.snapshots(),
      outdated: this.outdated(),
      userState: this.userState(),
    };
  }

  private restore(held: ReturnType<CatalogStore['heldState']>): void {
    this.#accountValue.set(held.account);
    this.#statusValue.set(held.status);
    this.#indexValue.set(held.index);
    this.#snapshotsValue.set(held.snapshots);
    this.#outdatedValue.set(held.outdated);
    this.#userStateValue.set(held.userState);
  }

  private forgetEverything(): void {
    this.#generation++;
    this.#inFlight = undefined;
    this.#preparedLibrary = undefined;
    this.#indexValue.set(null);
    this.#snapshotsValue.set(new Map());
    this.#outdatedValue.set(new Set());
    this.#userStateValue.set(emptyUserState());
  }

  private async loadCache(uid: string) {
    const [index, userState] = await Promise.all([
      this.readCacheFile(INDEX_FILE, catalogIndexSchema),
      this.readCacheFile(USER_STATE_FILE, userStateSchema),
    ]);
    const ownIndex = index?.uid === uid ? index : null;
    return {
      index: ownIndex,
      userState: userState?.uid === uid ? userState : emptyUserState(uid),
      snapshots: ownIndex ? await this.readSnapshots(ownIndex) : new Map<string, VerifiedSnapshot>(),
    };
  }

  private async readCacheFile<T>(name: string, schema: z.ZodMiniType<T>): Promise<T | null> {
    return parseJsonAs(await this.#bridge.cacheRead(name).catch(() => null), schema);
  }

  /** Reads every snapshot of the index side by side; one that is missing or fails verification is left out. */
  private async readSnapshots(index: CatalogIndex): Promise<Map<string, VerifiedSnapshot>> {
    const read = await Promise.all(index.catalogs.map((entry) => this.readSnapshot(entry)));
    return new Map(read.filter((snapshot) => snapshot !== undefined).map((snapshot) => [snapshot.catalogId, snapshot]));
  }

  // Read side by side with the others: the checks and the index of each go to the workers.
  private async readSnapshot(entry: IndexEntry): Promise<VerifiedSnapshot | undefined> {
    if (entry.file === '') return undefined;
    const text = await this.#bridge.cacheRead(entry.file).catch(() => null);
    if (!text) return undefined;
    const reading = readingInWorkers();
    const verified = await verifySnapshot(text, { catalogId: entry.catalogId, checksum: entry.checksum }, reading.check);
    if (!verified.ok) return undefined;
    offerIndexParts(verified.snapshot, reading.parts(), reading.takeBack);
    return verified.snapshot;
  }

  private changeUserState(next: UserState): void {
    this.#userStateValue.set(next);
    if (next.uid !== '') this.writeInBackground(USER_STATE_FILE, next);
  }

  /** Writes that nobody waits for; their failures are ignored. */
  private writeInBackground(name: string, value: CatalogIndex | UserState): void {
    this.#bridge.cacheWrite(name, cacheText(value)).catch(() => undefined);
  }

  private summaries(): CatalogSummary[] {
    const index = this.index();
    if (!index) return [];
    const access = this.access();
    const now = this.now();
    const snapshots = this.snapshots();
    const outdated = this.outdated();
    const disabled = new Set(this.userState().disabled);
    return index.catalogs.map((entry) => ({
      catalogId: entry.catalogId,
      name: entry.name,
      icon: entry.icon,
      orgName: entry.orgName,
      version: entry.version,
      enabled: !disabled.has(entry.catalogId),
      outdated: outdated.has(entry.catalogId),
      unavailable: unavailableReason(entry, index, access, now, snapshots.has(entry.catalogId)),
    }));
  }

  private usable(): VerifiedSnapshot[] {
    return usableSources(this.index(), this.userState(), this.snapshots(), this.now());
  }

  // The library built at start is used while its sources are the usable ones; after that it is
  // let go, so that two libraries of the same size do not stay in memory.
  private libraryOf(sources: readonly VerifiedSnapshot[]): Library {
    const prepared = this.#preparedLibrary;
    if (prepared && sameSources(prepared.sources, sources)) return prepared;
    this.#preparedLibrary = undefined;
    return new Library(sources);
  }
}

/** The snapshots of the enabled catalogs that are available now, in the index's order. */
function usableSources(
  index: CatalogIndex | null,
  userState: UserState,
  snapshots: ReadonlyMap<string, VerifiedSnapshot>,
  now: number,
): VerifiedSnapshot[] {
  if (!index) return [];
  const access = accessState(index, now);
  const disabled = new Set(userState.disabled);
  return index.catalogs
    .filter((entry) => !disabled.has(entry.catalogId))
    .filter((entry) => unavailableReason(entry, index, access, now, snapshots.has(entry.catalogId)) === undefined)
    .map((entry) => snapshots.get(entry.catalogId)!);
}
