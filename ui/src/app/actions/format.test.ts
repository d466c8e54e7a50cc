import '../catalog/test-setup';
import { describe, expect, it } from 'vitest';
import { record, documentOf } from '../catalog/test-fixtures';
import { fieldLabel, formatCurrency, formatDate, formatValue, roundDecimal } from './format';

const lookups = { getRecord: (id: string) => (id === 'r' ? record('r', {}, { title: 'Supplier' }) : undefined), getDocument: (id: string) => (id === 'd' ? documentOf('d', { name: 'Manual' }) : undefined) };

describe('formatValue', () => {
  it.each([
    [{ type: 'text', value: 'a' }, 'a'],
    [{ type: 'date', value: '2025-01-05' }, '2025-01-05'],
    [{ type: 'number', value: 2.5, unit: 'kg' }, '2.5 kg'],
    [{ type: 'number', value: 1e-7, unit: '' }, '1e-7'],
    [{ type: 'currency', amount: '12.5', currency: 'EUR' }, '€12.50'],
    [{ type: 'boolean', value: false }, 'No'],
    [{ type: 'reference', recordId: 'r' }, 'Supplier'],
    [{ type: 'reference', recordId: 'gone' }, 'gone'],
    [{ type: 'document', documentId: 'd' }, 'Manual'],
    [{ type: 'document', documentId: 'x' }, 'x'],
  ] as const)('%j is shown as %s', (value, text) => {
    expect(formatValue(value, lookups)).toBe(text);
  });
});

describe('formatCurrency', () => {
  it.each([
    ['1234.5', 'USD', '$1,234.50'],
    ['12.5', 'EUR', '€12.50'],
    ['1234.5', 'JPY', '¥1,235'],
    ['-2.005', 'USD', '-$2.01'],
    ['999999999999.995', 'USD', '$1,000,000,000,000.00'],
    ['123456789012.345678', 'USD', '$123,456,789,012.35'],
    ['1.0005', 'KWD', 'KWD\u00a01.001'],
    ['5', 'XYZ', 'XYZ\u00a05.00'],
  ])('%s %s is %s', (amount, code, text) => {
    expect(formatCurrency(amount, code)).toBe(text);
  });

  it('falls back to the amount and code when the formatter refuses the code', () => {
    expect(formatCurrency('5', 'US')).toBe('5 US');
  });

  it.each([
    ['0.5', 0, '1'],
    ['-0.5', 0, '-1'],
    ['9.995', 2, '10.00'],
    ['0.004', 2, '0.00'],
    ['12', 3, '12.000'],
  ])('rounds %s to %i digits half away from zero: %s', (amount, digits, rounded) => {
    expect(roundDecimal(amount, digits)).toBe(rounded);
  });
});

describe('formatDate', () => {
  it.each([
    ['2025-01-05T12:00:00Z', 'Jan 5, 2025'],
    ['2025-01-05T03:00:00Z', 'Jan 4, 2025'],
    ['2025-01-05T03:00:00+09:00', 'Jan 4, 2025'],
    ['2023-02-29T10:00:00Z', '2023-02-29T10:00:00Z'],
    ['not a date', 'not a date'],
  ])('%s in New York is %s', (text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });
});

describe('fieldLabel', () => {
  it.each([
    ['partNumber', 'Part number'],
    ['unit_price', 'Unit price'],
    ['torqueNm', 'Torque nm'],
    ['serial_no', 'Serial no'],
    ['SKU', 'Sku'],
    ['size2XL', 'Size2 xl'],
    ['aBcD', 'A bc d'],
  ])('%s is labelled %s', (name, label) => {
    expect(fieldLabel(name)).toBe(label);
  });
});
