import { describe, expect, it, vi } from 'vitest';
import { canonicalJson } from '../catalog/canonical-json';
import { manifestSchema, type CatalogRecord } from '../catalog/schemas';
import { verifySnapshot } from '../catalog/snapshot';
import { folder, insertNode, record } from '../catalog/test-fixtures';
import type { DemoData } from './demo-data';
import { DEMO_OFFLINE, PreviewServer, UPDATE_REQUIRED_BODY } from './preview-server';

const NOW = Date.parse('2030-06-01T12:00:00Z');
const DAY = 86_400_000;

/** A small data set whose ids sort differently by code units than by the locale. */
function smallData(): DemoData {
  const node = (id: string, parentId: string, label: string, order: number) => ({ ...insertNode(id, 'x'), parentId, label, order });
  return {
    organisations: [{ orgId: 'org-a', name: 'Org A (demo)' }],
    catalogs: [
      {
        catalogId: 'cat-a',
        orgId: 'org-a',
        info: { name: 'A (demo)', icon: '🅰️' },
        // Children before parents, and siblings out of order: the server reorders them.
        nodes: [node('a2', 'fb', 'Second', 2), node('a1', 'fb', 'First', 1), folder('fb', null, { label: 'B', order: 2 }),
          folder('fa', null, { label: 'A', order: 1 }), node('a3', 'fa', 'Same', 1), node('a0', 'fa', 'Alpha', 1)],
        records: [record('a_b'), record('aB'), record('Ab'), record('a-b'), record('expiring', {}, {
          effectiveAt: '2029-01-01T00:00:00Z', expiresAt: '2030-06-01T12:00:00Z',
        })],
        documents: [],
      },
      { catalogId: 'cat-b', orgId: 'org-gone', info: { name: 'B (demo)' }, nodes: [], records: [record('r1')], documents: [] },
    ],
  };
}

function server(data: () => Promise<DemoData> = async () => smallData()) {
  return new PreviewServer(() => NOW, data);
}

const json = (body: string) => JSON.parse(body) as Record<string, unknown>;

describe('PreviewServer answers in the order of its steps', () => {
  const cases: {
    name: string;
    set: Partial<Pick<PreviewServer, 'online' | 'revoked' | 'updateRequired' | 'entitled'>>;
    method: string;
    path: string;
    body?: unknown;
    status?: number;
    answer?: unknown;
  }[] = [
    { name: 'offline before anything else', set: { online: false, updateRequired: true, revoked: true }, method: 'GET', path: '/v1/manifest' },
    { name: 'update required before revoked', set: { updateRequired: true, revoked: true }, method: 'GET', path: '/nowhere', status: 426, answer: UPDATE_REQUIRED_BODY },
    { name: 'revoked', set: { revoked: true }, method: 'GET', path: '/v1/manifest', status: 401, answer: { error: 'unauthenticated' } },
    { name: 'a catalog outside the entitlement', set: { entitled: ['cat-b'] }, method: 'GET', path: '/v1/catalogs/cat-a/snapshot', status: 403, answer: { error: 'forbidden' } },
    { name: 'an unknown catalog', set: {}, method: 'GET', path: '/v1/catalogs/nope/snapshot', status: 403, answer: { error: 'forbidden' } },
    { name: 'a catalog id with other characters', set: {}, method: 'GET', path: '/v1/catalogs/cat%20a/snapshot', status: 404, answer: { error: 'not-found' } },
    { name: 'a path beyond the snapshot', set: {}, method: 'GET', path: '/v1/catalogs/cat-a/snapshot/x', status: 404, answer: { error: 'not-found' } },
    { name: 'a snapshot by POST', set: {}, method: 'POST', path: '/v1/catalogs/cat-a/snapshot', status: 404, answer: { error: 'not-found' } },
    { name: 'the manifest by POST', set: {}, method: 'POST', path: '/v1/manifest', status: 404, answer: { error: 'not-found' } },
    { name: 'resolve by GET', set: {}, method: 'GET', path: '/v1/resolve', status: 404, answer: { error: 'not-found' } },
    { name: 'resolve of an unknown record', set: {}, method: 'POST', path: '/v1/resolve', body: { catalogId: 'cat-a', recordId: 'nope' }, status: 404, answer: { error: 'not-found' } },
    { name: 'resolve of an unknown catalog', set: {}, method: 'POST', path: '/v1/resolve', body: { catalogId: 'nope', recordId: 'r1' }, status: 404, answer: { error: 'not-found' } },
    { name: 'resolve outside the entitlement', set: { entitled: ['cat-a'] }, method: 'POST', path: '/v1/resolve', body: { catalogId: 'cat-b', recordId: 'r1' }, status: 404, answer: { error: 'not-found' } },
    { name: 'resolve without a body', set: {}, method: 'POST', path: '/v1/resolve', status: 404, answer: { error: 'not-found' } },
    { name: 'anything else', set: {}, method: 'DELETE', path: '/v1/manifest', status: 404, answer: { error: 'not-found' } },
  ];

  it.each(cases)('$name', async ({ set, method, path, body, status, answer }) => {
    const s = Object.assign(server(), set);
    const result = s.request(method, path, body);
    if (status === undefined) {
      await expect(result).rejects.toEqual(DEMO_OFFLINE);
    } else {
      const answered = await result;
      expect(answered.status).toBe(status);
      expect(json(answered.body)).toEqual(answer);
    }
    expect(s.requests).toEqual([`${method} ${path}`]);
  });

  it('keeps every request, failed or not, and builds the data once', async () => {
    const load = vi.fn(async () => smallData());
    const s = server(load);
    await s.request('GET', '/v1/manifest');
    s.online = false;
    await expect(s.request('GET', '/v1/catalogs/cat-a/snapshot')).rejects.toEqual(DEMO_OFFLINE);
    s.online = true;
    await s.request('GET', '/v1/catalogs/cat-a/snapshot');
    await s.request('POST', '/v1/resolve', JSON.stringify({ catalogId: 'cat-b', recordId: 'r1' }));
    expect(s.requests).toEqual([
      'GET /v1/manifest',
      'GET /v1/catalogs/cat-a/snapshot',
      'GET /v1/catalogs/cat-a/snapshot',
      'POST /v1/resolve',
    ]);
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe('the manifest', () => {
  it('lists the visible catalogs with the checksums their snapshots carry', async () => {
    const s = server();
    const manifest = manifestSchema.parse(json((await s.request('GET', '/v1/manifest')).body));
    expect(manifest).toEqual({
      serverTime: '2030-06-01T12:00:00.000Z',
      offlineGraceSeconds: 604_800,
      account: { uid: 'demo-user', email: expect.stringContaining('@') },
      catalogs: [
        { catalogId: 'cat-a', orgId: 'org-a', orgName: 'Org A (demo)', name: 'A (demo)', icon: '🅰️', version: 1, checksum: expect.any(String), schemaVersion: 1, accessUntil: null },
        { catalogId: 'cat-b', orgId: 'org-gone', orgName: '', name: 'B (demo)', version: 1, checksum: expect.any(String), schemaVersion: 1, accessUntil: null },
      ],
    });
    for (const entry of manifest.catalogs) {
      const snapshot = await s.request('GET', `/v1/catalogs/${entry.catalogId}/snapshot`);
      expect(json(snapshot.body)['checksum']).toBe(entry.checksum);
    }
  });

  it('passes on the grace, the access end, the entitlement and notices only when there are some', async () => {
    const s = server();
    Object.assign(s, { offlineGraceSeconds: 60, accessUntil: '2030-07-01T00:00:00Z', entitled: ['cat-b'], notices: ['Maintenance tonight'] });
    const manifest = json((await s.request('GET', '/v1/manifest')).body);
    expect(manifest['offlineGraceSeconds']).toBe(60);
    expect(manifest['notices']).toEqual(['Maintenance tonight']);
    expect((manifest['catalogs'] as { catalogId: string; accessUntil: string }[]).map((c) => [c.catalogId, c.accessUntil]))
      .toEqual([['cat-b', '2030-07-01T00:00:00Z']]);
  });
});

describe('a snapshot', () => {
  it('is canonical text in server order that the page verifies against the manifest', async () => {
    const s = server();
    const manifest = json((await s.request('GET', '/v1/manifest')).body);
    const [entry] = manifest['catalogs'] as { checksum: string }[];
    const { status, body } = await s.request('GET', '/v1/catalogs/cat-a/snapshot');
    expect(status).toBe(200);
    expect(canonicalJson(JSON.parse(body))).toBe(body);
    const verified = await verifySnapshot(body, { catalogId: 'cat-a', checksum: entry!.checksum });
    expect(verified.ok && verified.snapshot.dropped).toBe(0);
    const content = json(body)['content'] as { nodes: { id: string }[]; records: { id: string }[] };
    // Depth-first, siblings by order, then label: Alpha before Same at equal order.
    expect(content.nodes.map((n) => n.id)).toEqual(['fa', 'a0', 'a3', 'fb', 'a1', 'a2']);
    expect(content.records.map((r) => r.id)).toEqual(['Ab', 'a-b', 'aB', 'a_b', 'expiring']);
  });
});

describe('resolve', () => {
  const resolve = async (s: PreviewServer, recordId: string) => {
    const { status, body } = await s.request('POST', '/v1/resolve', { catalogId: 'cat-a', recordId });
    expect(status).toBe(200);
    return json(body) as { record: CatalogRecord; version: number; resolvedAt: string };
  };

  it('answers the published record, or the live one when set', async () => {
    const s = server();
    expect(await resolve(s, 'aB')).toEqual({ record: record('aB'), version: 1, resolvedAt: '2030-06-01T12:00:00.000Z' });
    s.liveRecords.set('aB', record('aB', { price: { type: 'currency', amount: '2.50', currency: 'USD' } }));
    expect((await resolve(s, 'aB')).record.fields).toEqual({ price: { type: 'currency', amount: '2.50', currency: 'USD' } });
  });

  it('renews a record whose expiry has passed for another 365 days, as a copy', async () => {
    const data = smallData();
    const s = server(async () => data);
    const renewed = (await resolve(s, 'expiring')).record;
    expect(renewed.effectiveAt).toBe(new Date(NOW).toISOString());
    expect(Date.parse(renewed.expiresAt!) - NOW).toBe(365 * DAY);
    expect(data.catalogs[0]!.records.find((r) => r.id === 'expiring')!.expiresAt).toBe('2030-06-01T12:00:00Z');

    const later = record('aB', {}, { expiresAt: '2030-06-01T12:00:00.001Z' });
    s.liveRecords.set('aB', later);
    expect((await resolve(s, 'aB')).record).toEqual(later);
    s.liveRecords.set('aB', { ...later, expiresAt: '2030-06-01T13:59:59+02:00' });
    expect((await resolve(s, 'aB')).record.expiresAt).toBe(new Date(NOW + 365 * DAY).toISOString());
  });
});
