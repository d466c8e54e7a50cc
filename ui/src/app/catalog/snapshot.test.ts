import { afterEach, describe, expect, it, vi } from 'vitest';
import { canonicalJson } from './canonical-json';
import { sha256Hex, snapshotChecksum } from './checksum';
import { verifySnapshot } from './snapshot';
import { documentOf, folder, insertNode, record, snapshotText } from './test-fixtures';

// Reading 200,000 levels of nesting takes the engine's parser seconds on a busy machine.
const DEEP_NESTING_MS = 60_000;
// Catalogs of a few thousand elements, verified twice.
const SLOW_MS = 30_000;

async function verified(content: Record<string, unknown>) {
  const result = await verifySnapshot(await snapshotText(content));
  if (!result.ok) throw new Error(result.reason);
  return result.snapshot;
}

describe('verifySnapshot reasons, in the order of the steps', () => {
  const sum = 'b'.repeat(64);
  it.each([
    ['not JSON', '{"schemaVersion":', {}, 'Snapshot is not valid JSON'],
    ['a list', '[]', {}, 'Snapshot envelope is malformed'],
    ['nodes not a list', JSON.stringify({ schemaVersion: 1, catalogId: 'a', checksum: sum, content: { nodes: {}, records: [], documents: [] } }), {}, 'Snapshot envelope is malformed'],
    ['an upper-case checksum', JSON.stringify({ schemaVersion: 1, catalogId: 'a', checksum: sum.toUpperCase(), content: { nodes: [], records: [], documents: [] } }), {}, 'Snapshot envelope is malformed'],
    ['format 2 and another catalog', JSON.stringify({ schemaVersion: 2, catalogId: 'a', checksum: sum, content: { nodes: [], records: [], documents: [] } }), { catalogId: 'b' }, 'Catalog format 2 needs a newer version of the app'],
    ['another catalog', JSON.stringify({ schemaVersion: 1, catalogId: 'a', checksum: sum, content: { nodes: [], records: [], documents: [] } }), { catalogId: 'b', checksum: 'c'.repeat(64) }, 'Snapshot belongs to a different catalog'],
    ['another checksum', JSON.stringify({ schemaVersion: 1, catalogId: 'a', checksum: sum, content: { nodes: [], records: [], documents: [] } }), { catalogId: 'a', checksum: 'c'.repeat(64) }, 'Snapshot checksum does not match the manifest'],
    ['a wrong checksum', JSON.stringify({ schemaVersion: 1, catalogId: 'a', checksum: sum, content: { name: 'A', nodes: [], records: [], documents: [] } }), { catalogId: '', checksum: '' }, 'Snapshot content is corrupted'],
  ])('%s', async (_case, text, expected, reason) => {
    expect(await verifySnapshot(text, expected)).toEqual({ ok: false, reason });
  });

  it('reports content nested too deeply to write out as corrupted, without throwing', async () => {
    const deep = '['.repeat(200_000) + ']'.repeat(200_000);
    const text = `{"schemaVersion":1,"catalogId":"a","checksum":"${sum}","content":{"nodes":[],"records":[],"documents":[],"x":${deep}}}`;
    const result = await verifySnapshot(text).catch((error: unknown) => ({ thrown: String(error) }));
    expect(result).toEqual({ ok: false, reason: 'Snapshot content is corrupted' });
  }, DEEP_NESTING_MS);

  it.each([{}, { name: '  ' }, { name: 'A', icon: 'x'.repeat(17) }])('refuses the catalog info %j', async (info) => {
    const content = { nodes: [], records: [], documents: [], ...info };
    const text = JSON.stringify({ schemaVersion: 1, catalogId: 'a', checksum: await snapshotChecksum(1, 'a', content), content });
    expect(await verifySnapshot(text)).toEqual({ ok: false, reason: 'Snapshot catalog name is missing' });
  });
});

describe('verifySnapshot checksum', () => {
  it('is computed over parsed numbers, not the received characters', async () => {
    const checksum = await snapshotChecksum(1, 'a', { name: 'A', nodes: [], records: [], documents: [], extra: [1.5, 100] });
    const text = `{"content":{"extra":[1.50,1e2],"documents":[],"records":[],"nodes":[],"name":"A"},"checksum":"${checksum}","catalogId":"a","schemaVersion":1}`;
    expect((await verifySnapshot(text, { catalogId: 'a', checksum })).ok).toBe(true);
  });

  // The service writes snapshots in canonical form; such a text is hashed as received.
  const content = (extra: string) => `{"documents":[],${extra},"name":"A","nodes":[],"records":[]}`;
  async function canonicalSnapshot(contentText: string, checksum?: string): Promise<string> {
    const sum = checksum ?? (await sha256Hex(`{"catalogId":"a","content":${contentText},"schemaVersion":1}`));
    return `{"catalogId":"a","checksum":"${sum}","content":${contentText},"schemaVersion":1}`;
  }

  it('verifies a snapshot in canonical form and refuses it with one character changed', async () => {
    const text = await canonicalSnapshot(content('"extra":["é😀\\n",1.5,{"":null,"\\n":true}]'));
    expect((await verifySnapshot(text, { catalogId: 'a' })).ok).toBe(true);
    expect(await verifySnapshot(text.replace('1.5', '1.6'))).toMatchObject({ reason: 'Snapshot content is corrupted' });
  });

  it.each([
    ['a number spelled otherwise', '"extra":[1.50]', { extra: [1.5] }],
    ['an escape written otherwise', '"extra":"\\u0041\\/"', { extra: 'A/' }],
    ['members out of order', '"extra":{"b":1,"a":2}', { extra: { a: 2, b: 1 } }],
    ['a member given twice', '"extra":{"a":1,"a":2}', { extra: { a: 2 } }],
  ])('takes the checksum over the parsed value, never over received characters with %s', async (_case, extra, parsed) => {
    const overReceived = await canonicalSnapshot(content(extra));
    expect(await verifySnapshot(overReceived)).toMatchObject({ reason: 'Snapshot content is corrupted' });
    const overParsed = await snapshotChecksum(1, 'a', { name: 'A', nodes: [], records: [], documents: [], ...parsed });
    expect((await verifySnapshot(await canonicalSnapshot(content(extra), overParsed))).ok).toBe(true);
  });

  it('verifies deeply nested content in canonical form without running out of stack', async () => {
    const deep = '['.repeat(200_000) + ']'.repeat(200_000);
    expect((await verifySnapshot(await canonicalSnapshot(content(`"extra":${deep}`)))).ok).toBe(true);
  }, DEEP_NESTING_MS);

  it('ignores envelope members but covers every content member, "__proto__" included', async () => {
    const text = await snapshotText({ future: { x: 1 } });
    const envelope = JSON.parse(text);
    expect((await verifySnapshot(JSON.stringify({ ...envelope, note: 'changed' }))).ok).toBe(true);
    expect(await verifySnapshot(text.replace('"x":1', '"x":2'))).toMatchObject({ reason: 'Snapshot content is corrupted' });
    const withProto = text.replace('"future":', '"__proto__":{"y":1},"future":');
    expect(await verifySnapshot(withProto)).toMatchObject({ reason: 'Snapshot content is corrupted' });
  });
});

describe('verifySnapshot leniency', () => {
  it('accepts an empty catalog', async () => {
    expect(await verified({ name: '  Tools ' })).toMatchObject({ info: { name: 'Tools' }, nodes: [], records: [], documents: [], dropped: 0 });
  });

  it('drops a bad folder with all its descendants and a node listed before its parent', async () => {
    const snapshot = await verified({
      nodes: [
        folder('ok'),
        { ...folder('bad'), label: '' },
        folder('child', 'bad'),
        folder('grandchild', 'child'),
        folder('early', 'late'),
        folder('late'),
        insertNode('empty', ''),
        { ...folder('odd'), kind: 'shortcut' },
      ],
    });
    expect(snapshot.nodes.map((node) => node.id)).toEqual(['ok', 'late']);
    expect(snapshot.dropped).toBe(6);
  });

  it('keeps an unknown action type as an unsupported node that keeps its children', async () => {
    const snapshot = await verified({
      nodes: [
        { id: 'script', parentId: null, label: ' Run ', order: 2, kind: 'action', action: { type: 'runScript', code: 1 } },
        folder('under', 'script'),
      ],
    });
    expect(snapshot.nodes).toEqual([
      { kind: 'unsupported', id: 'script', parentId: null, label: ' Run ', order: 2, actionType: 'runScript' },
      { id: 'under', parentId: 'script', label: 'under', order: 0, kind: 'folder' },
    ]);
  });

  it('drops malformed records and documents one by one, keeping the rest trimmed and stripped', async () => {
    const fields101 = Object.fromEntries(Array.from({ length: 101 }, (_, i) => [`f${i}`, { type: 'boolean' as const, value: true }]));
    const snapshot = await verified({
      records: [
        { ...record('r1', { note: { type: 'text', value: ' kept ' } }), title: ' Wrench ', secret: 1 },
        record('r2', { '2nd': { type: 'boolean', value: true } }),
        record('r3', fields101),
        JSON.parse('{"id":"r4","type":"item","title":"x","fields":{"__proto__":{"type":"boolean","value":true}},"verification":{"status":"verified"}}'),
      ],
      documents: [documentOf('d1'), documentOf('d2', { size: 52_428_801 }), documentOf('d3', { size: 52_428_800 })],
    });
    expect(snapshot.records).toEqual([record('r1', { note: { type: 'text', value: ' kept ' } }, { title: 'Wrench' })]);
    expect(snapshot.documents.map((document) => document.id)).toEqual(['d1', 'd3']);
    expect(snapshot.dropped).toBe(4);
  });
});

// A snapshot as the service writes it is read a piece at a time from where the canonical check saw
// its elements; any other text is parsed whole. Both must give the same answers.
describe('verifySnapshot of a canonical text, read in pieces', () => {
  afterEach(() => vi.restoreAllMocks());

  const long = 'x'.repeat(40_000);
  const content = {
    name: ' Tools ',
    description: 'All of them',
    __future: { a: [1, 2.5, null], b: 'é😀\n' },
    nodes: [
      folder('top', null, { keywords: [' kept '] }),
      { ...folder('bad'), label: '' },
      folder('child', 'bad'),
      { id: 'script', parentId: 'top', label: ' Run ', order: 2, kind: 'action', action: { type: 'runScript', code: 1 } },
      insertNode('long', long, { parentId: 'script' }),
      ...Array.from({ length: 1_000 }, (_, i) => insertNode(`n${i}`, `Text ${i}`, { parentId: 'top', order: i })),
    ],
    records: [
      { ...record('r1', { note: { type: 'text', value: ' kept ' } }), title: ' Wrench ', secret: 1 },
      record('r2', { '2nd': { type: 'boolean', value: true } }),
      JSON.parse('{"id":"r4","type":"item","title":"x","fields":{"__proto__":{"type":"boolean","value":true}},"verification":{"status":"verified"}}'),
      ...Array.from({ length: 600 }, (_, i) => record(`p${i}`, { price: { type: 'currency', amount: '1.50', currency: 'EUR' } })),
    ],
    documents: [documentOf('d1'), documentOf('d2', { size: 52_428_801 })],
  };

  /** The same snapshot with white space between its tokens: not canonical, so parsed whole. */
  const spaced = (text: string) => JSON.stringify(JSON.parse(text), null, 1);

  it('gives the same verified snapshot as reading the text whole, without parsing it whole', async () => {
    const text = await snapshotText(content);
    const other = spaced(text);
    const parse = vi.spyOn(JSON, 'parse');
    const parsedWhole = (whole: string) => parse.mock.calls.some(([argument]) => argument === whole);
    const inPieces = await verifySnapshot(text, { catalogId: 'tools' });
    const whole = await verifySnapshot(other, { catalogId: 'tools' });
    expect([parsedWhole(text), parsedWhole(other)]).toEqual([false, true]);
    expect(inPieces.ok).toBe(true);
    expect(inPieces).toEqual(whole);
    // The same members in the same order, and the elements kept as received where they were.
    expect(JSON.stringify(inPieces)).toBe(JSON.stringify(whole));
  }, SLOW_MS);

  it('reads a catalog with an id of the longest length in pieces', async () => {
    const catalogId = 'c'.repeat(64);
    const text = await snapshotText({ nodes: [folder('top')] }, catalogId);
    const parse = vi.spyOn(JSON, 'parse');
    expect((await verifySnapshot(text, { catalogId })).ok).toBe(true);
    expect(parse.mock.calls.some(([argument]) => argument === text)).toBe(false);
  });

  it.each([
    ['one character changed', (text: string) => text.replace('Text 7"', 'Text 8"'), {}],
    ['the catalog name missing', (text: string) => text.replace('"name":" Tools "', '"name":"  "'), {}, { name: '  ' }],
    ['another catalog expected', (text: string) => text, { catalogId: 'other' }],
    ['another checksum expected', (text: string) => text, { checksum: 'c'.repeat(64) }],
    ['format 2', (text: string) => text.replace('"schemaVersion":1}', '"schemaVersion":2}'), {}],
    ['nodes not a list', (text: string) => text.replace('"nodes":[', '"nodes":{"x":[').replace(',"records":', '},"records":'), {}],
    ['a list missing', (text: string) => text.replace('"documents":', '"files":'), {}],
    ['cut short', (text: string) => text.slice(0, 5_000) + text.slice(-20), {}],
  ])('gives the same reason as reading the text whole with %s', async (_case, change, expected, changedContent: Record<string, unknown> = {}) => {
    const text = change(await snapshotText({ ...content, ...changedContent }));
    const result = await verifySnapshot(text, expected);
    expect(result.ok).toBe(false);
    expect(result).toEqual(await verifySnapshot(` ${text}`, expected));
  }, SLOW_MS);
});
