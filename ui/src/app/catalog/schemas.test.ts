import { describe, expect, it } from 'vitest';
import { parseDateTime } from './dates';
import { sanitizeFileName } from './file-names';
import { isAllowedLink } from './links';
import { orderedFieldNames } from './records';
import {
  catalogActionSchema,
  catalogDocumentSchema,
  catalogNodeSchema,
  dateSchema,
  dateTimeSchema,
  fieldValueSchema,
  labelSchema,
  manifestSchema,
  dialogContentSchema,
} from './schemas';
import { documentOf, folder, record } from './test-fixtures';

const valid = (schema: { safeParse(v: unknown): { success: boolean } }, value: unknown) => schema.safeParse(value).success;

describe('dates', () => {
  it.each([
    ['2024-02-29T10:00:00Z', true],
    ['2024-01-01T10:00:00.123456+05:30', true],
    ['2000-02-29T00:00:00-23:59', true],
    ['2023-02-29T10:00:00Z', false],
    ['1900-02-29T10:00:00Z', false],
    ['2024-04-31T10:00:00Z', false],
    ['2024-01-01T10:00Z', false],
    ['2024-01-01T10:00:00', false],
    ['2024-01-01T24:00:00Z', false],
    ['2024-01-01T10:00:60Z', false],
    ['2024-01-01T10:00:00+24:00', false],
    ['2024-01-01T10:00:00.Z', false],
    ['2024-01-01t10:00:00z', false],
  ])('date-time %s valid: %s', (text, ok) => {
    expect(valid(dateTimeSchema, text)).toBe(ok);
  });

  it('truncates sub-millisecond fractions and applies offsets, the same for every year', () => {
    expect(parseDateTime('2024-01-01T10:00:00.1239+05:30')).toBe(Date.UTC(2024, 0, 1, 4, 30, 0, 123));
    expect(parseDateTime('2024-01-01T10:00:00.5Z')).toBe(Date.UTC(2024, 0, 1, 10, 0, 0, 500));
    expect(parseDateTime('0050-03-01T00:00:00Z')).toBe(new Date('0050-03-01T00:00:00Z').getTime());
  });

  it.each([
    ['2024-02-29', true],
    ['2100-02-29', false],
    ['2024-13-01', false],
    ['2024-1-01', false],
  ])('date %s valid: %s', (text, ok) => {
    expect(valid(dateSchema, text)).toBe(ok);
  });
});

describe('links', () => {
  it.each([
    ['https://example.com/a', true],
    ['mailto:a@example.com', true],
    ['tel:+1555', true],
    ['https://', false],
    ['ftp://example.com', false],
    ['javascript:alert(1)', false],
    ['example.com', false],
    [`https://example.com/${'a'.repeat(2029)}`, false],
  ])('%s allowed: %s', (text, ok) => {
    expect(isAllowedLink(text)).toBe(ok);
  });

  it.each([
    ['{{ website }}', true],
    ['https://example.com/?q={{address}}', true],
    ['HTTPS://example.com/{{a}}', true],
    ['example.com/{{address}}', false],
    ['ftp://x/{{a}}', false],
    ['https://example.com', true],
    ['  https://example.com  ', true],
  ])('openUrl url %s accepted: %s', (url, ok) => {
    expect(valid(catalogActionSchema, { type: 'openUrl', url })).toBe(ok);
  });
});

describe('file names', () => {
  it.each([
    ['Report.PDF', 'Report.PDF'],
    ['price list (2024).xlsx', 'price list (2024).xlsx'],
    ['../x.pdf', 'x.pdf'],
    ['C:\\docs\\a:b.pdf', 'a_b.pdf'],
    ['.x.pdf', 'x.pdf'],
    ['notes.exe', undefined],
    ['noextension', undefined],
    ['ﬁle.pdf', 'file.pdf'],
    ['e\u0301.pdf', 'é.pdf'],
    [' . ', undefined],
  ])('%j sanitises to %j', (name, safe) => {
    expect(sanitizeFileName(name)).toBe(safe);
  });

  it.each(['../x.pdf', '.x.pdf', 'a:b.pdf', 'notes.exe', 'e\u0301.pdf', `${'a'.repeat(117)}.pdf`])('refuses the document file name %j', (fileName) => {
    expect(catalogDocumentSchema.safeParse(documentOf('d', { fileName })).error?.issues[0]?.message).toBe('Unsupported or unsafe file name');
  });

  it('checks the media type against the table, not the extension', () => {
    expect(valid(catalogDocumentSchema, documentOf('d', { contentType: 'image/png' }))).toBe(true);
    expect(catalogDocumentSchema.safeParse(documentOf('d', { contentType: 'application/zip' })).error?.issues[0]?.message).toBe('Unsupported file type');
  });
});

describe('field values and limits', () => {
  it.each([
    [{ type: 'text', value: '😀'.repeat(10_000) }, true],
    [{ type: 'text', value: 'a'.repeat(10_001) }, false],
    [{ type: 'number', value: 2.5, unit: ' kg ' }, true],
    [{ type: 'currency', amount: '12.50', currency: 'USD' }, true],
    [{ type: 'currency', amount: '1e2', currency: 'USD' }, false],
    [{ type: 'currency', amount: '.5', currency: 'USD' }, false],
    [{ type: 'currency', amount: '1234567890123', currency: 'USD' }, false],
    [{ type: 'currency', amount: '1.5', currency: 'usd' }, false],
    [{ type: 'url', value: 'ftp://x' }, false],
    [{ type: 'color', value: 'red' }, false],
  ])('%j valid: %s', (value, ok) => {
    expect(valid(fieldValueSchema, value)).toBe(ok);
  });

  it('counts labels in code points after trimming, and keeps the trimmed text', () => {
    expect(labelSchema.parse(`  ${'😀'.repeat(200)}\u2028`)).toBe('😀'.repeat(200));
    expect(valid(labelSchema, 'a'.repeat(201))).toBe(false);
    expect(labelSchema.safeParse(' \u0085 ').error?.issues[0]?.message).toBe('Label is required');
  });

  it('keeps only the named members of a node, in their order', () => {
    const parsed = catalogNodeSchema.parse({ kind: 'folder', extra: 1, label: ' A ', order: 1, parentId: null, id: 'a', keywords: [' k '] });
    expect(Object.keys(parsed)).toEqual(['id', 'parentId', 'label', 'order', 'keywords', 'kind']);
    expect(parsed).toMatchObject({ label: 'A', keywords: ['k'] });
    expect(valid(catalogNodeSchema, { ...folder('a'), parentId: undefined })).toBe(false);
  });

  it('wants one cell per column in a table', () => {
    const result = dialogContentSchema.safeParse({ format: 'table', columns: ['a', 'b'], rows: [['1', '2'], ['1']] });
    expect(result.error?.issues[0]).toMatchObject({ message: 'Every table row needs one cell per column', path: ['rows'] });
  });
});

describe('orderedFieldNames', () => {
  it('puts the preferred names first, once each, then the rest by code units', () => {
    const fields = { b: { type: 'boolean', value: true }, a: { type: 'boolean', value: true }, Z: { type: 'boolean', value: true }, c: { type: 'boolean', value: true } } as const;
    expect(orderedFieldNames(record('r', fields, { fieldOrder: ['c', 'missing', 'c', 'b'] }))).toEqual(['c', 'b', 'Z', 'a']);
  });
});

describe('manifest', () => {
  const entry = { catalogId: 'c', orgId: 'o', orgName: 'Org', name: 'C', version: 1, checksum: 'a'.repeat(64), schemaVersion: 1, accessUntil: null };
  const manifest = { serverTime: '2024-01-01T00:00:00Z', offlineGraceSeconds: 0, account: { uid: 'u', email: 'e' }, catalogs: [entry] };
  it.each([
    [manifest, true],
    [{ ...manifest, notices: ['x'.repeat(300)] }, true],
    [{ ...manifest, notices: ['x'.repeat(301)] }, false],
    [{ ...manifest, offlineGraceSeconds: -1 }, false],
    [{ ...manifest, catalogs: [{ ...entry, accessUntil: undefined }] }, false],
    [{ ...manifest, catalogs: [{ ...entry, version: 0 }] }, false],
  ])('is validated whole (%#)', (value, ok) => {
    expect(valid(manifestSchema, value)).toBe(ok);
  });
});
