import '../catalog/test-setup';
import { describe, expect, it } from 'vitest';
import { planAction, planResolved } from '../actions/plan';
import { sha256HexOfBytes } from '../catalog/checksum';
import { KNOWN_ACTION_TYPES } from '../catalog/schemas';
import { verifySnapshot, type VerifiedSnapshot } from '../catalog/snapshot';
import { Library } from '../library/library';
import { buildDemoData, demoDocumentBytes } from './demo-data';
import { demoPdf } from './demo-pdf';
import { PreviewServer } from './preview-server';

const NOW = Date.parse('2030-06-01T12:00:00Z');
const latin1 = (bytes: Uint8Array) => String.fromCharCode(...bytes);

/** The PDF's cross-reference table, read from the bytes the way a reader finds it: from the end. */
function readXref(file: string) {
  const start = /startxref\n(\d+)\n%%EOF\n$/.exec(file);
  expect(start, 'startxref at the end').not.toBeNull();
  const at = Number(start![1]);
  expect(file.startsWith('xref\n', at)).toBe(true);
  const [, first, count] = /^xref\n(\d+) (\d+)\n/.exec(file.slice(at))!.map(Number);
  const entriesAt = file.indexOf('\n', at + 5) + 1;
  const entries = [];
  for (let i = 0; i < count!; i++) {
    const line = file.slice(entriesAt + i * 20, entriesAt + (i + 1) * 20);
    expect(line).toMatch(/^\d{10} \d{5} [fn] \n$/);
    entries.push({ object: first! + i, offset: Number(line.slice(0, 10)), kind: line[17] });
  }
  return entries;
}

describe('the demo PDF', () => {
  it('has a cross-reference table whose 10-digit offsets point at each object', () => {
    const file = latin1(demoPdf('Title', ['one', 'two']));
    expect(file.startsWith('%PDF-1.4\n')).toBe(true);
    const entries = readXref(file);
    expect(entries[0]).toEqual({ object: 0, offset: 0, kind: 'f' });
    expect(entries.length).toBe(6);
    for (const { object, offset, kind } of entries.slice(1)) {
      expect(kind).toBe('n');
      expect(file.slice(offset, offset + `${object} 0 obj\n`.length)).toBe(`${object} 0 obj\n`);
    }
    expect(file).toContain(`/Size ${entries.length}`);
  });

  it('draws one Letter page in Helvetica: the title at 20 pt, each line 12 pt and 22 pt lower', () => {
    const file = latin1(demoPdf('Kit (demo)', ['a\\b', 'c(d)']));
    expect(file).toContain('/MediaBox [0 0 612 792]');
    expect(file).toContain('/Count 1');
    expect(file).toContain('/Subtype /Type1 /BaseFont /Helvetica');
    const stream = /\/Length (\d+) >>\nstream\n([\s\S]*?)\nendstream/.exec(file)!;
    expect(Number(stream[1])).toBe(stream[2]!.length);
    expect(stream[2]!.split('\n')).toEqual([
      'BT', '/F1 20 Tf', '72 720 Td', '(Kit \\(demo\\)) Tj', '/F1 12 Tf',
      '0 -22 Td', '(a\\\\b) Tj', '0 -22 Td', '(c\\(d\\)) Tj', 'ET',
    ]);
  });

  it('is the document the catalog lists, with its size and digest', async () => {
    const bytes = demoDocumentBytes();
    readXref(latin1(bytes));
    const data = await buildDemoData();
    const documents = data.catalogs.flatMap((c) => c.documents);
    expect(documents).toEqual([
      expect.objectContaining({ contentType: 'application/pdf', size: bytes.byteLength, sha256: await sha256HexOfBytes(bytes) }),
    ]);
  });
});

describe('the demo data', () => {
  async function verified(): Promise<VerifiedSnapshot[]> {
    const server = new PreviewServer(() => NOW);
    const manifest = JSON.parse((await server.request('GET', '/v1/manifest')).body) as {
      catalogs: { catalogId: string; checksum: string; orgName: string; name: string }[];
    };
    expect(manifest.catalogs).toHaveLength(4);
    const snapshots = [];
    for (const entry of manifest.catalogs) {
      expect(entry.orgName).toMatch(/\(demo\)$/);
      expect(entry.name).toMatch(/\(demo\)$/);
      const { body } = await server.request('GET', `/v1/catalogs/${entry.catalogId}/snapshot`);
      const result = await verifySnapshot(body, entry);
      if (!result.ok) throw new Error(`${entry.catalogId}: ${result.reason}`);
      snapshots.push(result.snapshot);
    }
    return snapshots;
  }

  it('comes from three organisations and verifies whole, every element valid', async () => {
    const data = await buildDemoData();
    expect(new Set(data.catalogs.map((c) => c.orgId)).size).toBe(3);
    expect(data.organisations).toHaveLength(3);
    for (const snapshot of await verified()) {
      expect(snapshot.dropped, snapshot.catalogId).toBe(0);
      for (const document of snapshot.documents) expect(document.name).toMatch(/\(demo\)$/);
    }
  });

  it('holds every action kind, and every action can be carried out as published or after a fresh look', async () => {
    const snapshots = await verified();
    const library = new Library(snapshots);
    const types = new Set<string>();
    const server = new PreviewServer(() => NOW);
    for (const item of library.items.values()) {
      if (item.node?.kind !== 'action') continue;
      types.add(item.node.action.type);
      let outcome = planAction(item, library, { now: NOW });
      // What the launcher does next for these two: ask the service, then plan again.
      if (outcome.kind === 'resolve' || outcome.kind === 'refresh') {
        const ids = outcome.kind === 'resolve' ? [outcome.recordId] : outcome.recordIds;
        const fresh = new Map();
        for (const recordId of ids) {
          const answer = await server.request('POST', '/v1/resolve', { catalogId: item.catalogId, recordId });
          fresh.set(recordId, JSON.parse(answer.body).record);
        }
        outcome = outcome.kind === 'resolve'
          ? planResolved(item, library, fresh.get(ids[0]), { now: NOW })
          : planAction(item, library, { now: NOW, fresh });
      }
      expect(outcome.kind, `${item.key}: ${JSON.stringify(outcome)}`).not.toBe('blocked');
    }
    expect([...types].sort()).toEqual([...KNOWN_ACTION_TYPES].sort());
    expect(library.search('brake pads', { limit: 5 }).map((i) => i.label)).toContain('Front brake pad set');
    expect(library.search('MR-15400', { limit: 5 }).map((i) => i.label)).toContain('Oil filter part number');
  });
});
