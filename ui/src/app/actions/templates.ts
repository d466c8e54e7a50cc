import { parseDateTime } from '../catalog/dates';
import { placeholderNames, placeholderPattern } from '../catalog/placeholders';
import { CatalogAction, CatalogRecord } from '../catalog/schemas';
import { TemplateContext } from '../library/library';
import { formatNumber } from '../catalog/canonical-json';
import { formatValue } from './format';

export type FillResult = { ok: true; text: string } | { ok: false; missing: string[] };
export type Validity = 'current' | 'pending' | 'expired';

function splitName(name: string): [string, string | undefined] {
  const dot = name.indexOf('.');
  return dot < 0 ? [name, undefined] : [name.slice(0, dot), name.slice(dot + 1)];
}

/** The text a placeholder name stands for in the context, or undefined. */
export function resolvePlaceholder(name: string, context: TemplateContext): string | undefined {
  const record = context.record;
  if (!record) return undefined;
  const [base, sub] = splitName(name);
  const field = Object.hasOwn(record.fields, base) ? record.fields[base] : undefined;
  if (!field) return base === 'title' && sub === undefined ? record.title : undefined;
  if (sub === undefined) return formatValue(field, context);
  if (field.type === 'currency') {
    return sub === 'amount' ? field.amount : sub === 'currency' ? field.currency : undefined;
  }
  if (field.type === 'number') return sub === 'value' ? formatNumber(field.value) : undefined;
  if (field.type !== 'reference') return undefined;
  const referenced = context.getRecord(field.recordId);
  if (!referenced) return undefined;
  const subField = Object.hasOwn(referenced.fields, sub) ? referenced.fields[sub] : undefined;
  if (subField) return formatValue(subField, context);
  return sub === 'title' ? referenced.title : undefined;
}

/** Replaces every placeholder by its text, passed through encode when one is given. */
export function fillTemplate(template: string, context: TemplateContext, encode?: (value: string) => string): FillResult {
  const missing: string[] = [];
  const text = template.replace(placeholderPattern(), (_match, name: string) => {
    const value = resolvePlaceholder(name, context);
    if (value === undefined) {
      missing.push(name);
      return '';
    }
    return encode ? encode(value) : value;
  });
  return missing.length === 0 ? { ok: true, text } : { ok: false, missing };
}

/** Whether a record applies at a time; instants compare to the millisecond. */
export function validityOf(record: CatalogRecord, now: Date | number): Validity {
  const at = typeof now === 'number' ? now : now.getTime();
  const expires = record.expiresAt === undefined ? undefined : parseDateTime(record.expiresAt);
  if (expires !== undefined && expires <= at) return 'expired';
  const effective = record.effectiveAt === undefined ? undefined : parseDateTime(record.effectiveAt);
  if (effective !== undefined && effective > at) return 'pending';
  return 'current';
}

/** The record and the records its template reaches through reference fields, each once. */
export function referencedRecords(
  template: string,
  record: CatalogRecord | undefined,
  getRecord: (id: string) => CatalogRecord | undefined,
): CatalogRecord[] {
  if (!record) return [];
  const found = new Map<string, CatalogRecord>([[record.id, record]]);
  for (const name of placeholderNames(template)) {
    const [base, sub] = splitName(name);
    const field = Object.hasOwn(record.fields, base) ? record.fields[base] : undefined;
    if (sub === undefined || field?.type !== 'reference') continue;
    const referenced = getRecord(field.recordId);
    if (referenced && !found.has(referenced.id)) found.set(referenced.id, referenced);
  }
  return [...found.values()];
}

/** Every template an action fills, in order. */
export function actionTemplates(action: CatalogAction): string[] {
  switch (action.type) {
    case 'insertText':
    case 'copyText':
      return [action.text];
    case 'openUrl':
      return [action.url];
    case 'resolveValue':
      return [action.template];
    case 'openDocument':
      return [];
    case 'showDialog':
      switch (action.content.format) {
        case 'text':
          return [action.content.text];
        case 'keyValue':
          return action.content.pairs.map((pair) => pair.value);
        case 'table':
          return action.content.rows.flat();
        case 'record':
          return ['{{title}}'];
      }
  }
}
