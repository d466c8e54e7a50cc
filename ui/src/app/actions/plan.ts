import { isAllowedLink } from '../catalog/links';
import { isSinglePlaceholder } from '../catalog/placeholders';
import { orderedFieldNames } from '../catalog/records';
import { CatalogDocument, CatalogNode, CatalogRecord, DialogContent } from '../catalog/schemas';
import { toWellFormedText, trimText } from '../catalog/text';
import { Library, LibraryItem, TemplateContext } from '../library/library';
import { fieldLabel, formatDate, formatValue } from './format';
import { actionTemplates, fillTemplate, referencedRecords, validityOf } from './templates';

export interface PlanContext {
  now: Date | number;
  fresh?: ReadonlyMap<string, CatalogRecord>;
}

export interface DialogPair {
  key: string;
  value: string;
}

export type DialogView =
  | { format: 'text'; text: string }
  | { format: 'pairs'; pairs: DialogPair[] }
  | { format: 'table'; columns: string[]; rows: string[][] };

export type ActionOutcome =
  | { kind: 'open'; key: string }
  | { kind: 'blocked'; message: string }
  | { kind: 'openDocument'; catalogId: string; document: CatalogDocument }
  | { kind: 'resolve'; catalogId: string; recordId: string }
  | { kind: 'refresh'; catalogId: string; recordIds: string[] }
  | { kind: 'insert'; text: string }
  | { kind: 'copy'; text: string }
  | { kind: 'openUrl'; url: string }
  | { kind: 'dialog'; title: string; content: DialogView };

type ActionNode = Extract<CatalogNode, { kind: 'action' }>;
type Built<T> = { ok: true; value: T } | { ok: false; missing: string[] };

export const MESSAGES = {
  needsNewerApp: 'This item needs a newer version of the app. Check for updates in Settings.',
  documentGone: 'This document is no longer part of the catalog.',
  notLinked: 'This item is not linked to any information.',
  notALink: 'This link is not a web, email or phone link.',
  itemChanged: 'This item has changed. Try again.',
} as const;

function blocked(message: string): ActionOutcome {
  return { kind: 'blocked', message };
}

export function missingInformationMessage(names: readonly string[]): string {
  return `This item is missing information (${[...new Set(names)].join(', ')}). Ask the catalog owner to update it.`;
}

function pendingMessage(record: CatalogRecord): string {
  return `“${record.title}” applies from ${formatDate(record.effectiveAt ?? '')}.`;
}

function expiredMessage(record: CatalogRecord): string {
  return `“${record.title}” has expired and has not been updated yet. Ask the catalog owner to publish current information.`;
}

function notValidMessage(record: CatalogRecord): string {
  return `The current published information for “${record.title}” is not valid right now. Ask the catalog owner to update it.`;
}

/** The item's template context with freshly fetched records in front of the cached ones. */
export function planningContext(item: LibraryItem, library: Library, plan: PlanContext, record?: CatalogRecord): TemplateContext {
  const base = library.templateContext(item);
  const fresh = plan.fresh;
  const recordId = item.node && item.node.kind !== 'unsupported' ? item.node.recordId : undefined;
  return {
    record: record ?? (recordId !== undefined ? fresh?.get(recordId) : undefined) ?? base.record,
    getRecord: fresh ? (id) => fresh.get(id) ?? base.getRecord(id) : base.getRecord,
    getDocument: base.getDocument,
  };
}

/**
 * Blocks on a pending record first, then on one that is still expired after a refresh; other
 * expired records ask for a refresh.
 */
export function validityGate(templates: readonly string[], item: LibraryItem, context: TemplateContext, plan: PlanContext): ActionOutcome | undefined {
  const records = new Map<string, CatalogRecord>();
  for (const template of templates) {
    for (const record of referencedRecords(template, context.record, context.getRecord)) {
      if (!records.has(record.id)) records.set(record.id, record);
    }
  }
  const validities = [...records.values()].map((record) => ({ record, validity: validityOf(record, plan.now) }));
  const pending = validities.find((entry) => entry.validity === 'pending');
  if (pending) return blocked(pendingMessage(pending.record));
  const expired = validities.filter((entry) => entry.validity === 'expired');
  const stillExpired = expired.find((entry) => plan.fresh?.has(entry.record.id));
  if (stillExpired) return blocked(expiredMessage(stillExpired.record));
  if (expired.length > 0) {
    return { kind: 'refresh', catalogId: item.catalogId, recordIds: expired.map((entry) => entry.record.id) };
  }
  return undefined;
}

function encodeLinkValue(value: string): string {
  return encodeURIComponent(toWellFormedText(value));
}

/** The outcome of choosing an item. Never throws: every refusal is a blocked outcome. */
export function planAction(item: LibraryItem, library: Library, plan: PlanContext): ActionOutcome {
  if (item.kind === 'catalog' || item.kind === 'folder') return { kind: 'open', key: item.key };
  const node = item.node;
  if (!node || node.kind !== 'action') return blocked(MESSAGES.needsNewerApp);
  const action = node.action;
  if (action.type === 'openDocument') {
    const document = library.document(item.catalogId, action.documentId);
    return document ? { kind: 'openDocument', catalogId: item.catalogId, document } : blocked(MESSAGES.documentGone);
  }
  if (action.type === 'resolveValue') {
    return node.recordId !== undefined
      ? { kind: 'resolve', catalogId: item.catalogId, recordId: node.recordId }
      : blocked(MESSAGES.notLinked);
  }
  const context = planningContext(item, library, plan);
  const gate = validityGate(actionTemplates(action), item, context, plan);
  if (gate) return gate;
  switch (action.type) {
    case 'insertText':
    case 'copyText': {
      const filled = fillTemplate(action.text, context);
      if (!filled.ok) return blocked(missingInformationMessage(filled.missing));
      return { kind: action.type === 'insertText' ? 'insert' : 'copy', text: filled.text };
    }
    case 'openUrl':
      return planLink(action.url, context);
    case 'showDialog': {
      const dialog = buildDialog(action.content, context);
      if (!dialog.ok) return blocked(missingInformationMessage(dialog.missing));
      return { kind: 'dialog', title: action.title || node.label, content: dialog.value };
    }
  }
}

function planLink(url: string, context: TemplateContext): ActionOutcome {
  const filled = fillTemplate(url, context, isSinglePlaceholder(url) ? undefined : encodeLinkValue);
  if (!filled.ok) return blocked(missingInformationMessage(filled.missing));
  const link = trimText(filled.text);
  return isAllowedLink(link) ? { kind: 'openUrl', url: link } : blocked(MESSAGES.notALink);
}

/** The outcome of a "resolveValue" item once its current record has been fetched. */
export function planResolved(item: LibraryItem, library: Library, freshRecord: CatalogRecord, plan: PlanContext): ActionOutcome {
  const node = item.node;
  if (!node || node.kind !== 'action' || node.action.type !== 'resolveValue') return blocked(MESSAGES.itemChanged);
  if (validityOf(freshRecord, plan.now) !== 'current') return blocked(notValidMessage(freshRecord));
  const filled = fillTemplate(node.action.template, planningContext(item, library, plan, freshRecord));
  if (!filled.ok) return blocked(missingInformationMessage(filled.missing));
  return resolvedOutcome(node as ActionNode, node.action.then, filled.text);
}

function resolvedOutcome(node: ActionNode, then: 'insert' | 'copy' | 'show', text: string): ActionOutcome {
  if (then === 'show') return { kind: 'dialog', title: node.label, content: { format: 'text', text } };
  return { kind: then, text };
}

/** Fills every template of a dialog; any missing name makes the whole dialog fail. */
export function buildDialog(content: DialogContent, context: TemplateContext): Built<DialogView> {
  const missing: string[] = [];
  const fill = (template: string) => {
    const filled = fillTemplate(template, context);
    if (filled.ok) return filled.text;
    missing.push(...filled.missing);
    return '';
  };
  const view = dialogView(content, context, fill);
  return missing.length === 0 && view ? { ok: true, value: view } : { ok: false, missing: view ? missing : ['record'] };
}

function dialogView(content: DialogContent, context: TemplateContext, fill: (template: string) => string): DialogView | undefined {
  switch (content.format) {
    case 'text':
      return { format: 'text', text: fill(content.text) };
    case 'keyValue':
      return { format: 'pairs', pairs: content.pairs.map((pair) => ({ key: pair.key, value: fill(pair.value) })) };
    case 'table':
      return { format: 'table', columns: [...content.columns], rows: content.rows.map((row) => row.map(fill)) };
    case 'record':
      return context.record ? { format: 'pairs', pairs: recordRows(context.record, context) } : undefined;
  }
}

/** The rows a record shows in a dialog: name, fields in display order, then its dates. */
export function recordRows(record: CatalogRecord, context: TemplateContext): DialogPair[] {
  const rows: DialogPair[] = [{ key: 'Name', value: record.title }];
  for (const name of orderedFieldNames(record)) {
    rows.push({ key: fieldLabel(name), value: formatValue(record.fields[name]!, context) });
  }
  if (record.effectiveAt !== undefined) rows.push({ key: 'Effective', value: formatDate(record.effectiveAt) });
  if (record.expiresAt !== undefined) rows.push({ key: 'Valid until', value: formatDate(record.expiresAt) });
  return rows;
}
