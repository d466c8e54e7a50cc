import { describe, expect, it } from 'vitest';
import { isNodeInForm, isRecordInForm, plainInfo, plainNode, plainRecord } from './plain-elements';
import { catalogInfoSchema, catalogNodeSchema, catalogRecordSchema } from './schemas';

// The fast checks must never accept what the schemas refuse, nor give a different element (an
// absent member and one holding undefined count as different; member order does not).
function agreesWithSchema(plain: unknown, schemaResult: { success: boolean; data?: unknown }): void {
  expect(schemaResult.success).toBe(plain !== undefined);
  if (plain === undefined) return;
  expect(plain).toStrictEqual(schemaResult.data);
}

const goodRecord = {
  junk: 1,
  sourceIds: ['s-1'],
  verification: { checkedAt: '2024-02-29T10:00:00Z', status: 'flagged', note: '  why  ', other: true },
  fields: {
    b: { value: 'x'.repeat(10_000), type: 'text', extra: 1 },
    a: { type: 'number', value: 2.5, unit: ' kg ' },
    price: { currency: 'EUR', type: 'currency', amount: '-12.50' },
    on: { type: 'boolean', value: false },
    day: { type: 'date', value: '2024-01-31' },
    site: { type: 'url', value: 'https://example.test/a' },
    other: { type: 'reference', recordId: 'r2' },
    file: { type: 'document', documentId: 'd_1' },
  },
  title: '  Torque wrench  ',
  type: 'part',
  id: 'r-1',
  fieldOrder: ['price', 'a'],
  effectiveAt: '2024-01-01T10:00:00.123456+05:30',
};

const records: [string, unknown, boolean][] = [
  ['a full record in any member order', goodRecord, true],
  ['a bare record', { id: 'r', type: 'note', title: 'T', fields: {}, verification: { status: 'verified' } }, true],
  ['an emoji title at the limit', { ...goodRecord, title: '😀'.repeat(300) }, true],
  ['a title past the limit', { ...goodRecord, title: '😀'.repeat(301) }, false],
  ['a blank title', { ...goodRecord, title: ' \n ' }, false],
  ['a bad id', { ...goodRecord, id: 'a/b' }, false],
  ['an unknown type', { ...goodRecord, type: 'thing' }, false],
  ['a field named 2nd', { ...goodRecord, fields: { '2nd': { type: 'boolean', value: true } } }, false],
  ['101 fields', { ...goodRecord, fields: Object.fromEntries(Array.from({ length: 101 }, (_, i) => [`f${i}`, { type: 'boolean', value: true }])) }, false],
  ['a text field past the limit', { ...goodRecord, fields: { a: { type: 'text', value: 'x'.repeat(10_001) } } }, false],
  ['a decimal with an exponent', { ...goodRecord, fields: { a: { type: 'currency', amount: '1e2', currency: 'EUR' } } }, false],
  ['a lower-case currency', { ...goodRecord, fields: { a: { type: 'currency', amount: '1', currency: 'eur' } } }, false],
  ['an impossible date', { ...goodRecord, fields: { a: { type: 'date', value: '2023-02-29' } } }, false],
  ['an ftp link', { ...goodRecord, fields: { a: { type: 'url', value: 'ftp://x.test' } } }, false],
  ['an unknown field type', { ...goodRecord, fields: { a: { type: 'color', value: 'red' } } }, false],
  ['a long unit', { ...goodRecord, fields: { a: { type: 'number', value: 1, unit: 'u'.repeat(21) } } }, false],
  ['a time without a zone', { ...goodRecord, expiresAt: '2024-01-01T10:00:00' }, false],
  ['an empty date-time', { ...goodRecord, effectiveAt: '' }, false],
  ['no verification', { ...goodRecord, verification: undefined }, false],
  ['an unknown status', { ...goodRecord, verification: { status: 'done' } }, false],
  ['a bad field in the order', { ...goodRecord, fieldOrder: ['_x'] }, false],
  ['51 source ids', { ...goodRecord, sourceIds: Array.from({ length: 51 }, (_, i) => `s${i}`) }, false],
  ['fields as a list', { ...goodRecord, fields: [] }, false],
  ['a list', [goodRecord], false],
];

const goodAction = {
  extra: 'x',
  kind: 'action',
  action: { text: 'Hi {{title}}', type: 'insertText', more: 1 },
  keywords: ['  nut ', 'bolt'],
  recordId: 'r-1',
  icon: ' 🔧 ',
  description: '  about  ',
  order: -1.5,
  label: '  Nut  ',
  parentId: 'f1',
  id: 'a1',
};

const nodes: [string, unknown, boolean][] = [
  ['a full action in any member order', goodAction, true],
  ['a folder, whose stray action is left out', { id: 'f', parentId: null, label: 'F', order: 0, kind: 'folder', action: { type: 'x' } }, true],
  ['a copyText action', { ...goodAction, action: { type: 'copyText', text: ' ' } }, true],
  ['an openDocument action', { ...goodAction, action: { type: 'openDocument', documentId: 'd1' } }, true],
  ['an empty insert text', { ...goodAction, action: { type: 'insertText', text: '' } }, false],
  ['an unknown action type', { ...goodAction, action: { type: 'runScript' } }, false],
  ['an action without action', { ...goodAction, action: undefined }, false],
  ['an unknown kind', { ...goodAction, kind: 'link' }, false],
  ['a blank label', { ...goodAction, label: '   ' }, false],
  ['a missing parent id', { ...goodAction, parentId: undefined }, false],
  ['an infinite order', { ...goodAction, order: Infinity }, false],
  ['a text order', { ...goodAction, order: '1' }, false],
  ['an empty keyword', { ...goodAction, keywords: ['a', ' '] }, false],
  ['51 keywords', { ...goodAction, keywords: Array.from({ length: 51 }, () => 'k') }, false],
  ['a long icon', { ...goodAction, icon: 'x'.repeat(17) }, false],
  ['a bad record id', { ...goodAction, recordId: '' }, false],
];

const lists = { nodes: [], records: [], documents: [] };
const infos: [string, unknown, boolean][] = [
  ['a name beside the lists', { name: 'Tools', ...lists }, true],
  ['a name, description and icon to trim', { name: ' Tools ', description: ' For the workshop ', icon: ' 🔧 ', ...lists }, true],
  ['a name of 120 characters, counted in code points', { name: '😀'.repeat(120) }, true],
  ['an empty description and icon', { name: 'T', description: '', icon: '' }, true],
  ['a name of blanks', { name: '   ' }, false],
  ['no name', { description: 'x' }, false],
  ['a name of 121 characters', { name: 'x'.repeat(121) }, false],
  ['a description of 1,001 characters', { name: 'T', description: 'x'.repeat(1_001) }, false],
  ['a long icon', { name: 'T', icon: 'x'.repeat(17) }, false],
  ['a number for a name', { name: 7 }, false],
  ['not an object', ['Tools'], false],
];

describe('plain element checks', () => {
  it.each(infos)('catalog info: %s', (_case, content, taken) => {
    const plain = plainInfo(content);
    expect(plain !== undefined).toBe(taken);
    agreesWithSchema(plain, catalogInfoSchema.safeParse(content));
  });

  it.each(records)('record: %s', (_case, element, taken) => {
    const plain = plainRecord(element);
    expect(plain !== undefined).toBe(taken);
    agreesWithSchema(plain, catalogRecordSchema.safeParse(element));
  });

  it.each(nodes)('node: %s', (_case, element, taken) => {
    const plain = plainNode(element);
    expect(plain !== undefined).toBe(taken);
    agreesWithSchema(plain, catalogNodeSchema.safeParse(element));
  });

  it('keeps a received element that is already in form, and copies one that is not', () => {
    const received = JSON.parse(
      '{"action":{"text":"{{title}}","type":"copyText"},"id":"a","keywords":["nut"],"kind":"action","label":"Nut","order":1,"parentId":null}',
    );
    expect(plainNode(received)).toBe(received);
    const trimmed = { ...received, label: ' Nut ', action: { ...received.action } };
    const node = plainNode(trimmed)!;
    expect(node).not.toBe(trimmed);
    expect(node.kind === 'action' && node.action).toBe(trimmed.action);
    expect(trimmed.label).toBe(' Nut ');
    const record = { id: 'r', type: 'note', title: 'T', fields: { a: { type: 'text', value: 'x' } }, verification: { status: 'verified' } };
    expect(plainRecord(record)).toBe(record);
    expect(plainRecord({ ...record, stray: 1 })).toStrictEqual(record);
  });

  it('leaves the rarer action types to the schema', () => {
    const dialog = { ...goodAction, action: { type: 'showDialog', content: { format: 'record' } } };
    expect(plainNode(dialog)).toBeUndefined();
    expect(catalogNodeSchema.safeParse(dialog).success).toBe(true);
  });
});

// Elements already in their checked form, and small changes that take each out of it.
const inFormRecord = {
  id: 'r1',
  type: 'part',
  title: 'Torque wrench',
  fields: {
    a: { type: 'text', value: ' as it stands ' },
    b: { type: 'number', value: 2.5, unit: 'kg' },
    c: { type: 'number', value: 3 },
    d: { type: 'currency', amount: '12.50', currency: 'EUR' },
    e: { type: 'boolean', value: true },
    f: { type: 'date', value: '2024-02-29' },
    g: { type: 'url', value: 'https://example.test/' },
    h: { type: 'reference', recordId: 'r2' },
    i: { type: 'document', documentId: 'd1' },
  },
  fieldOrder: ['b', 'a'],
  effectiveAt: '2024-01-01T00:00:00Z',
  expiresAt: '2025-01-01T00:00:00+01:00',
  verification: { status: 'verified', note: 'ok', checkedAt: '2025-01-01T00:00:00Z' },
  sourceIds: ['s1'],
};
const withField = (field: unknown) => ({ ...inFormRecord, fields: { ...inFormRecord.fields, z: field } });
const inFormRecords: [string, unknown][] = [
  ['a full record', inFormRecord],
  ['a bare record', { id: 'r', type: 'note', title: 'T', fields: {}, verification: { status: 'flagged' } }],
  ['a title to trim', { ...inFormRecord, title: ' Torque wrench' }],
  ['a unit to trim', withField({ type: 'number', value: 1, unit: 'kg ' })],
  ['a stray member', { ...inFormRecord, stray: 1 }],
  ['a stray field member', withField({ type: 'text', value: 'x', stray: 1 })],
  ['a stray verification member', { ...inFormRecord, verification: { status: 'verified', stray: 1 } }],
  ['a note to trim', { ...inFormRecord, verification: { status: 'verified', note: ' ok' } }],
  ['a missing title', { ...inFormRecord, title: undefined }],
  ['a missing verification', { id: 'r', type: 'note', title: 'T', fields: {} }],
  ['a number field without a value', withField({ type: 'number', unit: 'kg' })],
  ['a number field that is no number', withField({ type: 'number', value: '1' })],
  ['a currency field without a currency', withField({ type: 'currency', amount: '1' })],
  ['a text field past the limit', withField({ type: 'text', value: 'x'.repeat(10_001) })],
  ['101 fields', { ...inFormRecord, fields: Object.fromEntries(Array.from({ length: 101 }, (_, i) => [`f${i}`, { type: 'boolean', value: true }])) }],
  ['an impossible check time', { ...inFormRecord, verification: { status: 'verified', checkedAt: '2025-02-30T00:00:00Z' } }],
  ['an own "__proto__" member', JSON.parse('{"__proto__":1,"id":"r","type":"note","title":"T","fields":{},"verification":{"status":"verified"}}')],
  ...records,
];
const inFormNode = { id: 'a1', parentId: 'f1', label: 'Nut', order: 1, kind: 'action', description: 'about', icon: '🔧', keywords: ['nut'], recordId: 'r1', action: { type: 'insertText', text: ' Hi ' } };
const inFormNodes: [string, unknown][] = [
  ['a full action', inFormNode],
  ['a copyText action', { ...inFormNode, action: { type: 'copyText', text: 'x' } }],
  ['an openDocument action', { ...inFormNode, action: { type: 'openDocument', documentId: 'd1' } }],
  ['a folder', { id: 'f', parentId: null, label: 'F', order: 0, kind: 'folder' }],
  ['a folder with a stray action', { id: 'f', parentId: null, label: 'F', order: 0, kind: 'folder', action: { type: 'copyText', text: 'x' } }],
  ['an action without its action', { ...inFormNode, action: undefined }],
  ['a stray action member', { ...inFormNode, action: { type: 'copyText', text: 'x', stray: 1 } }],
  ['a keyword to trim', { ...inFormNode, keywords: ['nut '] }],
  ['a label to trim', { ...inFormNode, label: 'Nut ' }],
  ['a stray member', { ...inFormNode, stray: 1 }],
  ['no parent id', { id: 'f', label: 'F', order: 0, kind: 'folder' }],
  ['a dialog action', { ...inFormNode, action: { type: 'showDialog', content: { format: 'record' } } }],
  ...nodes,
];

describe('elements already in form', () => {
  // Taken as they are only where the checks and the schema give back the same element.
  it.each(inFormRecords)('record: %s', (_case, element) => {
    if (!isRecordInForm(element)) return expect(plainRecord(element)).not.toBe(element);
    expect(plainRecord(element)).toBe(element);
    expect(catalogRecordSchema.parse(element)).toStrictEqual(element);
  });

  it.each(inFormNodes)('node: %s', (_case, element) => {
    if (!isNodeInForm(element)) return expect(plainNode(element)).not.toBe(element);
    expect(plainNode(element)).toBe(element);
    expect(catalogNodeSchema.parse(element)).toStrictEqual(element);
  });

  it('recognises the common forms', () => {
    expect([isRecordInForm(inFormRecord), isNodeInForm(inFormNode), isNodeInForm(inFormNodes[3]![1])]).toEqual([true, true, true]);
  });
});
