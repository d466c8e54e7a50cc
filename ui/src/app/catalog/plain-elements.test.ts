import { describe, expect, it } from 'vitest';
import { plainNode, plainRecord } from './plain-elements';
import { catalogNodeSchema, catalogRecordSchema } from './schemas';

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

describe('plain element checks', () => {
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
