import { canonicalJson } from '../catalog/canonical-json';
import { snapshotChecksum } from '../catalog/checksum';
import { parseDateTime } from '../catalog/dates';
import type { CatalogNode, CatalogRecord } from '../catalog/schemas';
import { CURRENT_SCHEMA_VERSION } from '../catalog/snapshot';
import { compareCodeUnits } from '../catalog/text';
import { groupByParent } from '../library/sibling-order';
import type { ApiResponse, CommandError } from '../shell/types';
import { buildDemoData, DEMO_ACCOUNT, type DemoCatalog, type DemoData } from './demo-data';

const dayMs = 86_400_000;
const renewalMs = 365 * dayMs;
const snapshotPath = /^\/v1\/catalogs\/([A-Za-z0-9_-]+)\/snapshot$/;

export const DEMO_OFFLINE: CommandError = { code: 'network', message: 'Server unreachable: demo offline' };
export const UPDATE_REQUIRED_BODY = {
  error: 'update-required',
  message:
    'This version of Kivo is no longer supported. Restart Kivo to install the update, or download version 9.0.0 or later.',
};

interface Published {
  checksum: string;
  body: string;
}

function answer(status: number, body: unknown): ApiResponse {
  return { status, body: JSON.stringify(body) };
}

/** Nodes depth-first from the top, each followed by its children in sibling order. */
function serverOrder(nodes: readonly CatalogNode[]): CatalogNode[] {
  const groups = groupByParent(nodes);
  const ordered: CatalogNode[] = [];
  const visit = (parentId: string | null) => {
    for (const node of groups.get(parentId) ?? []) {
      ordered.push(node);
      visit(node.id);
    }
  };
  visit(null);
  return ordered;
}

const byId = <T extends { id: string }>(a: T, b: T) => compareCodeUnits(a.id, b.id);

async function publish(catalog: DemoCatalog): Promise<Published> {
  const content = {
    name: catalog.info.name,
    description: catalog.info.description,
    icon: catalog.info.icon,
    nodes: serverOrder(catalog.nodes),
    records: [...catalog.records].sort(byId),
    documents: [...catalog.documents].sort(byId),
  };
  const checksum = await snapshotChecksum(CURRENT_SCHEMA_VERSION, catalog.catalogId, content);
  const body = canonicalJson({ schemaVersion: CURRENT_SCHEMA_VERSION, catalogId: catalog.catalogId, checksum, content });
  return { checksum, body };
}

function requestBody(body: unknown): Record<string, unknown> | undefined {
  let value = body;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : undefined;
}

/** The simulated service of the browser preview; the page leaves its settings as they start. */
export class PreviewServer {
  online = true;
  revoked = false;
  updateRequired = false;
  /** When set, the only catalog ids the demo account may see. */
  entitled: readonly string[] | null = null;
  offlineGraceSeconds = 604_800;
  accessUntil: string | null = null;
  notices: string[] = [];
  readonly liveRecords = new Map<string, CatalogRecord>();
  /** "METHOD path" of every request, in order. */
  readonly requests: string[] = [];

  #data?: Promise<DemoData>;
  readonly #published = new Map<string, Promise<Published>>();

  readonly #clock: () => number;
  readonly #load: () => Promise<DemoData>;

  constructor(clock: () => number = Date.now, load: () => Promise<DemoData> = buildDemoData) {
    this.#clock = clock;
    this.#load = load;
  }

  async request(method: string, path: string, body?: unknown): Promise<ApiResponse> {
    this.requests.push(`${method} ${path}`);
    if (!this.online) throw DEMO_OFFLINE;
    if (this.updateRequired) return answer(426, UPDATE_REQUIRED_BODY);
    if (this.revoked) return answer(401, { error: 'unauthenticated' });
    const data = await (this.#data ??= this.#load());
    const visible = data.catalogs.filter((c) => this.entitled === null || this.entitled.includes(c.catalogId));
    if (method === 'GET' && path === '/v1/manifest') return this.manifest(data, visible);
    const snapshot = method === 'GET' ? snapshotPath.exec(path) : null;
    if (snapshot) {
      const catalog = visible.find((c) => c.catalogId === snapshot[1]);
      if (!catalog) return answer(403, { error: 'forbidden' });
      return { status: 200, body: (await this.publication(catalog)).body };
    }
    if (method === 'POST' && path === '/v1/resolve') return this.resolve(visible, requestBody(body));
    return answer(404, { error: 'not-found' });
  }

  private publication(catalog: DemoCatalog): Promise<Published> {
    let published = this.#published.get(catalog.catalogId);
    if (!published) {
      published = publish(catalog);
      this.#published.set(catalog.catalogId, published);
    }
    return published;
  }

  private async manifest(data: DemoData, visible: readonly DemoCatalog[]): Promise<ApiResponse> {
    const catalogs = [];
    for (const catalog of visible) {
      catalogs.push({
        catalogId: catalog.catalogId,
        orgId: catalog.orgId,
        orgName: data.organisations.find((o) => o.orgId === catalog.orgId)?.name ?? '',
        name: catalog.info.name,
        icon: catalog.info.icon,
        version: 1,
        checksum: (await this.publication(catalog)).checksum,
        schemaVersion: CURRENT_SCHEMA_VERSION,
        accessUntil: this.accessUntil,
      });
    }
    return answer(200, {
      serverTime: new Date(this.#clock()).toISOString(),
      offlineGraceSeconds: this.offlineGraceSeconds,
      account: { uid: DEMO_ACCOUNT.uid, email: DEMO_ACCOUNT.email },
      catalogs,
      ...(this.notices.length > 0 ? { notices: [...this.notices] } : {}),
    });
  }

  private resolve(visible: readonly DemoCatalog[], body: Record<string, unknown> | undefined): ApiResponse {
    const catalog = visible.find((c) => c.catalogId === body?.['catalogId']);
    const published = catalog?.records.find((r) => r.id === body?.['recordId']);
    if (!published) return answer(404, { error: 'not-found' });
    const now = this.#clock();
    let record = this.liveRecords.get(published.id) ?? published;
    const expiresAt = record.expiresAt === undefined ? undefined : parseDateTime(record.expiresAt);
    if (expiresAt !== undefined && expiresAt <= now) {
      record = { ...record, effectiveAt: new Date(now).toISOString(), expiresAt: new Date(now + renewalMs).toISOString() };
    }
    return answer(200, { record, version: 1, resolvedAt: new Date(now).toISOString() });
  }
}
