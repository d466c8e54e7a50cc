// A scripted native side for the store's tests: an in-memory cache folder and canned service answers.
import { vi } from 'vitest';
import { record, snapshotText } from '../catalog/test-fixtures';
import type { ManifestEntry } from '../catalog/schemas';
import type { AccountStatus, ApiResponse, UpdateStatus } from '../shell/types';
import type { StoreBridge } from './catalog-updates';

export const SERVER_TIME = '2030-01-01T00:00:00Z';
export const ACCOUNT: AccountStatus = { signedIn: true, email: 'ana@example.test', uid: 'u1', deviceId: 'd1' };

type Answer = ApiResponse | { error: unknown } | (() => Promise<ApiResponse>);

export class FakeBridge implements StoreBridge {
  readonly files = new Map<string, string>();
  readonly answers = new Map<string, Answer>();
  readonly failingWrites = new Set<string>();
  readonly writes: string[] = [];
  account: AccountStatus = ACCOUNT;
  signOutError: unknown = undefined;

  readonly accountStatus = vi.fn(async () => this.account);
  readonly api = vi.fn(async (method: string, path: string, _body?: unknown): Promise<ApiResponse> => {
    const answer = this.answers.get(`${method} ${path}`);
    if (answer === undefined) throw { code: 'network', message: 'The service could not be reached.' };
    if (typeof answer === 'function') return answer();
    if ('error' in answer) throw answer.error;
    return answer;
  });
  readonly cacheRead = vi.fn(async (name: string) => this.files.get(name) ?? null);
  readonly cacheWrite = vi.fn(async (name: string, contents: string) => {
    if (this.failingWrites.has(name)) throw `Could not save ${name}: disk full`;
    this.writes.push(name);
    this.files.set(name, contents);
  });
  readonly cacheRemove = vi.fn(async (name: string) => {
    this.files.delete(name);
  });
  readonly cacheList = vi.fn(async () => [...this.files.keys()].sort());
  readonly signOut = vi.fn(async () => {
    if (this.signOutError !== undefined) throw this.signOutError;
  });
  readonly checkUpdate = vi.fn(async (): Promise<UpdateStatus> => ({ configured: true, managed: false, available: false, version: null }));
  readonly updateStatus = vi.fn(async (): Promise<UpdateStatus> => ({ configured: true, managed: false, available: false, version: null }));

  answer(method: string, path: string, status: number, body: unknown = ''): void {
    this.answers.set(`${method} ${path}`, { status, body: typeof body === 'string' ? body : JSON.stringify(body) });
  }

  serveManifest(catalogs: ManifestEntry[], extra: Record<string, unknown> = {}): void {
    const account = { uid: this.account.uid ?? '', email: this.account.email ?? '' };
    this.answer('GET', '/v1/manifest', 200, { serverTime: SERVER_TIME, offlineGraceSeconds: 3600, account, catalogs, ...extra });
  }

  serveSnapshot(catalog: TestCatalog): void {
    this.answer('GET', `/v1/catalogs/${catalog.id}/snapshot`, 200, catalog.text);
  }

  /** Holds the manifest back until the returned function answers with the one served now. */
  holdManifest(): () => void {
    const served = this.answers.get('GET /v1/manifest') as ApiResponse;
    let release!: () => void;
    const held = new Promise<ApiResponse>((resolve) => (release = () => resolve(served)));
    this.answers.set('GET /v1/manifest', () => held);
    return release;
  }

  /** Holds the answer to one path back until the returned function gives it (or a failure). */
  hold(method: string, path: string): Deferred<ApiResponse> {
    const held = deferred<ApiResponse>();
    this.answers.set(`${method} ${path}`, () => held.promise);
    return held;
  }

  /** The paths of the service calls made so far. */
  requests(): string[] {
    return this.api.mock.calls.map(([method, path]) => `${method} ${path}`);
  }

  index(): Record<string, unknown> {
    return JSON.parse(this.files.get('index.json')!);
  }
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

/** A promise the test settles when it chooses, so answers can arrive late and out of order. */
export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** Waits, a turn of the event loop at a time, until the condition holds. */
export async function until(condition: () => boolean): Promise<void> {
  for (let turn = 0; !condition(); turn++) {
    if (turn > 10_000) throw new Error('the condition never came true');
    await new Promise((done) => setTimeout(done, 0));
  }
}

export interface TestCatalog {
  id: string;
  text: string;
  checksum: string;
}

/** A catalog with one action item; `revision` changes its content and so its checksum. */
export async function testCatalog(id: string, revision = 1): Promise<TestCatalog> {
  const nodes = [{ id: 'n1', parentId: null, label: `${id} item ${revision}`, order: 0, kind: 'action', action: { type: 'insertText', text: 'x' } }];
  const text = await snapshotText({ name: `Catalog ${id}`, nodes, records: [record('r1')] }, id);
  return { id, text, checksum: JSON.parse(text).checksum };
}

export function entryOf(catalog: TestCatalog, extra: Partial<ManifestEntry> = {}): ManifestEntry {
  return {
    catalogId: catalog.id,
    orgId: 'org1',
    orgName: 'Org One',
    name: `Catalog ${catalog.id}`,
    version: 1,
    checksum: catalog.checksum,
    schemaVersion: 1,
    accessUntil: null,
    ...extra,
  };
}
