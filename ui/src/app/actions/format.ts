import { formatNumber } from '../catalog/canonical-json';
import { parseDateTime } from '../catalog/dates';
import { CatalogDocument, CatalogRecord, FieldValue } from '../catalog/schemas';

export interface ValueLookups {
  getRecord(id: string): CatalogRecord | undefined;
  getDocument(id: string): CatalogDocument | undefined;
}

/** The display text of a field value. */
export function formatValue(value: FieldValue, lookups: ValueLookups): string {
  switch (value.type) {
    case 'text':
    case 'date':
    case 'url':
      return value.value;
    case 'number':
      return value.unit ? `${formatNumber(value.value)} ${value.unit}` : formatNumber(value.value);
    case 'currency':
      return formatCurrency(value.amount, value.currency);
    case 'boolean':
      return value.value ? 'Yes' : 'No';
    case 'reference':
      return lookups.getRecord(value.recordId)?.title ?? value.recordId;
    case 'document':
      return lookups.getDocument(value.documentId)?.name ?? value.documentId;
  }
}

/**
 * Rounds a decimal text half away from zero to the given number of fraction digits, in text, so
 * the amount never passes through a double with more digits than one holds exactly.
 */
export function roundDecimal(amount: string, fractionDigits: number): string {
  const negative = amount.startsWith('-');
  const [whole = '0', fraction = ''] = (negative ? amount.slice(1) : amount).split('.');
  const padded = fraction.padEnd(fractionDigits + 1, '0');
  let digits = whole + padded.slice(0, fractionDigits);
  if (padded.charCodeAt(fractionDigits) >= 0x35) digits = incrementDigits(digits);
  const integerLength = digits.length - fractionDigits;
  const rounded = fractionDigits === 0 ? digits : `${digits.slice(0, integerLength)}.${digits.slice(integerLength)}`;
  return negative ? `-${rounded}` : rounded;
}

function incrementDigits(digits: string): string {
  const units = digits.split('');
  for (let i = units.length - 1; i >= 0; i--) {
    if (units[i] !== '9') {
      units[i] = String(Number(units[i]) + 1);
      return units.join('');
    }
    units[i] = '0';
  }
  return `1${units.join('')}`;
}

/** An amount in en-US currency style; the amount and code when the code is refused. */
export function formatCurrency(amount: string, currency: string): string {
  try {
    const format = new Intl.NumberFormat('en-US', { style: 'currency', currency });
    const digits = format.resolvedOptions().maximumFractionDigits ?? 2;
    return format.format(roundDecimal(amount, digits) as unknown as number);
  } catch {
    return `${amount} ${currency}`;
  }
}

let dateFormat: Intl.DateTimeFormat | undefined;

/** The date of a date-time text in the computer's time zone, or the text when it is no date. */
export function formatDate(text: string): string {
  const instant = parseDateTime(text);
  if (instant === undefined) return text;
  dateFormat ??= new Intl.DateTimeFormat('en-US', { dateStyle: 'medium' });
  return dateFormat.format(instant);
}

/** A readable label for a field name: partNumber becomes "Part number". */
export function fieldLabel(name: string): string {
  const spaced = name
    .replaceAll('_', ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .trim()
    .toLowerCase();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}
