import '../catalog/test-setup';
import { describe, expect, it } from 'vitest';
import { AnyNode, CatalogAction, CatalogRecord, FieldValue } from '../catalog/schemas';
import { documentOf, folder, record } from '../catalog/test-fixtures';
import { Library } from '../library/library';
import { detailLine, shortenLine } from './detail-line';
import { PlanContext, planAction, planResolved } from './plan';
import { placeholderNames } from '../catalog/placeholders';
import { fillTemplate, resolvePlaceholder, validityOf } from './templates';

const NOW = Date.UTC(2025, 0, 10, 12);
const PAST = '2025-01-01T00:00:00Z';
const FUTURE = '2025-02-01T00:00:00Z';
const AT_NOW = '2025-01-10T12:00:00.000Z';

const fields: Record<string, FieldValue> = {
  price: { type: 'currency', amount: '12.50', currency: 'USD' },
  weight: { type: 'number', value: 2.5, unit: 'kg' },
  bare: { type: 'number', value: 2.5 },
  supplier: { type: 'reference', recordId: 'acme' },
  lost: { type: 'reference', recordId: 'nobody' },
  address: { type: 'text', value: 'Main St 1 & 2' },
  website: { type: 'url', value: 'https://acme.example/shop' },
  bad: { type: 'text', value: 'x\ud800y' },
};

const records: CatalogRecord[] = [
  record('part', fields, { title: 'Torque wrench' }),
  record('acme', { phone: { type: 'text', value: '+1 555' } }, { title: 'Acme' }),
  record('titled', { title: { type: 'text', value: 'Field title' } }, { title: 'Record title' }),
  record('old', { code: { type: 'text', value: 'OLD' } }, { title: 'Old price', expiresAt: PAST }),
  record('soon', { code: { type: 'text', value: 'NEW' } }, { title: 'New price', effectiveAt: FUTURE }),
  record('edge', {}, { title: 'Edge', expiresAt: AT_NOW }),
  record('starts', {}, { title: 'Starts', effectiveAt: AT_NOW }),
  record('uses-old', { old: { type: 'reference', recordId: 'old' }, soon: { type: 'reference', recordId: 'soon' } }, { title: 'Bundle' }),
];

function action(id: string, act: CatalogAction, extra: Partial<AnyNode> = {}): AnyNode {
  return { id, parentId: null, label: `${id} label`, order: 0, kind: 'action', action: act, ...extra } as AnyNode;
}

const insert = (id: string, text: string, recordId?: string) => action(id, { type: 'insertText', text }, recordId ? { recordId } : {});

const nodes: AnyNode[] = [
  folder('folder'),
  folder('child', 'folder'),
  { kind: 'unsupported', id: 'future', parentId: null, label: 'Future', order: 0, actionType: 'runScript' },
  action('doc', { type: 'openDocument', documentId: 'manual' }),
  action('doc-gone', { type: 'openDocument', documentId: 'gone' }),
  action('resolve', { type: 'resolveValue', template: 'Now {{code}} from {{supplier.title}}', then: 'show' }, { recordId: 'old' }),
  action('resolve-unlinked', { type: 'resolveValue', template: '{{code}}', then: 'insert' }),
  insert('price', '{{ price.amount }} {{price}} {{price.currency}}', 'part'),
  insert('weight', '{{weight}} {{weight.value}} {{bare}}', 'part'),
  insert('supplier', '{{supplier.phone}} {{supplier.title}} {{supplier}} {{lost}}', 'part'),
  insert('missing', '{{a}} {{b}} {{a}} {{price.value}} {{lost.title}}', 'part'),
  insert('unlinked', 'plain text'),
  insert('unlinked-placeholder', 'Hi {{title}}'),
  insert('titles', '{{title}}', 'titled'),
  insert('expired', 'Code {{code}}', 'old'),
  insert('pending', 'Code {{code}}', 'soon'),
  insert('edge', 'x', 'edge'),
  insert('starts', 'x', 'starts'),
  insert('both', '{{old.code}} {{soon.code}}', 'uses-old'),
  action('copy', { type: 'copyText', text: '{{address}}' }, { recordId: 'part' }),
  action('url-query', { type: 'openUrl', url: 'https://maps.example/?q={{address}}&x={{bad}}' }, { recordId: 'part' }),
  action('url-whole', { type: 'openUrl', url: '{{website}}' }, { recordId: 'part' }),
  action('url-text', { type: 'openUrl', url: '{{address}}' }, { recordId: 'part' }),
  action('mailto', { type: 'openUrl', url: 'mailto:sales@acme.example' }),
  action('bare-host', { type: 'openUrl', url: 'https://acme.example' }),
  action('with-path', { type: 'openUrl', url: 'https://acme.example/a/b?q=1#f' }),
  action('dialog-record', { type: 'showDialog', title: '', content: { format: 'record' } }, { recordId: 'part' }),
  action('dialog-unlinked', { type: 'showDialog', content: { format: 'record' } }),
  action('dialog-table', { type: 'showDialog', title: 'Sizes', content: { format: 'table', columns: ['A'], rows: [['{{weight}}'], ['{{nope}}']] } }, { recordId: 'part' }),
  action('dialog-pairs', { type: 'showDialog', title: 'Contact', content: { format: 'keyValue', pairs: [{ key: '{{raw}}', value: '{{supplier.phone}}' }] } }, { recordId: 'part' }),
];

const library = new Library([
  { catalogId: 'c', info: { name: 'Shop' }, nodes, records, documents: [documentOf('manual', { name: 'User manual' })] },
]);
const item = (id: string) => library.item(id === 'c' ? id : `c/${id}`)!;
const plan = (id: string, context: PlanContext = { now: NOW }) => planAction(item(id), library, context);
const blocked = (message: string) => ({ kind: 'blocked', message });
const missing = (names: string) => blocked(`This item is missing information (${names}). Ask the catalog owner to update it.`);

describe('planAction', () => {
  it.each([
    ['folder', { kind: 'open', key: 'c/folder' }],
    ['future', blocked('This item needs a newer version of the app. Check for updates in Settings.')],
    ['doc', { kind: 'openDocument', catalogId: 'c', document: documentOf('manual', { name: 'User manual' }) }],
    ['doc-gone', blocked('This document is no longer part of the catalog.')],
    ['resolve', { kind: 'resolve', catalogId: 'c', recordId: 'old' }],
    ['resolve-unlinked', blocked('This item is not linked to any information.')],
    ['price', { kind: 'insert', text: '12.50 $12.50 USD' }],
    ['weight', { kind: 'insert', text: '2.5 kg 2.5 2.5' }],
    ['supplier', { kind: 'insert', text: '+1 555 Acme Acme nobody' }],
    ['missing', missing('a, b, price.value, lost.title')],
    ['unlinked', { kind: 'insert', text: 'plain text' }],
    ['unlinked-placeholder', missing('title')],
    ['titles', { kind: 'insert', text: 'Field title' }],
    ['expired', { kind: 'refresh', catalogId: 'c', recordIds: ['old'] }],
    ['pending', blocked('“New price” applies from Jan 31, 2025.')],
    ['edge', { kind: 'refresh', catalogId: 'c', recordIds: ['edge'] }],
    ['starts', { kind: 'insert', text: 'x' }],
    ['both', blocked('“New price” applies from Jan 31, 2025.')],
    ['copy', { kind: 'copy', text: 'Main St 1 & 2' }],
    ['url-query', { kind: 'openUrl', url: 'https://maps.example/?q=Main%20St%201%20%26%202&x=x%EF%BF%BDy' }],
    ['url-whole', { kind: 'openUrl', url: 'https://acme.example/shop' }],
    ['url-text', blocked('This link is not a web, email or phone link.')],
    ['dialog-unlinked', missing('record')],
    ['dialog-table', missing('nope')],
    ['dialog-pairs', { kind: 'dialog', title: 'Contact', content: { format: 'pairs', pairs: [{ key: '{{raw}}', value: '+1 555' }] } }],
  ])('%s', (id, outcome) => {
    expect(plan(id)).toEqual(outcome);
  });

  it('shows a record dialog under the node label, with its rows in display order', () => {
    expect(plan('dialog-record')).toMatchObject({ kind: 'dialog', title: 'dialog-record label', content: { format: 'pairs' } });
    const outcome = plan('dialog-record') as { content: { pairs: { key: string; value: string }[] } };
    expect(outcome.content.pairs.slice(0, 4)).toEqual([
      { key: 'Name', value: 'Torque wrench' },
      { key: 'Address', value: 'Main St 1 & 2' },
      { key: 'Bad', value: 'x\ud800y' },
      { key: 'Bare', value: '2.5' },
    ]);
  });

  it('plans again with fetched records: current gives the text, still expired blocks', () => {
    const current = record('old', { code: { type: 'text', value: 'FRESH' } }, { title: 'Old price' });
    expect(plan('expired', { now: NOW, fresh: new Map([['old', current]]) })).toEqual({ kind: 'insert', text: 'Code FRESH' });
    const stale = record('old', {}, { title: 'Old price', expiresAt: PAST });
    expect(plan('expired', { now: NOW, fresh: new Map([['old', stale]]) })).toEqual(
      blocked('“Old price” has expired and has not been updated yet. Ask the catalog owner to publish current information.'),
    );
  });

  it('lets a pending record win over a fetched record that is still expired', () => {
    const stale = record('old', { code: { type: 'text', value: 'OLD' } }, { title: 'Old price', expiresAt: PAST });
    expect(plan('both', { now: NOW, fresh: new Map([['old', stale]]) })).toEqual(blocked('“New price” applies from Jan 31, 2025.'));
  });
});

describe('planResolved', () => {
  const fresh = (extra: Partial<CatalogRecord> = {}) => record('old', { code: { type: 'text', value: 'C7' }, supplier: { type: 'reference', recordId: 'acme' } }, { title: 'Old price', ...extra });

  it('fills the template from the fetched record, ignoring the cached record’s validity', () => {
    expect(planResolved(item('resolve'), library, fresh(), { now: NOW })).toEqual({
      kind: 'dialog',
      title: 'resolve label',
      content: { format: 'text', text: 'Now C7 from Acme' },
    });
  });

  it.each([
    ['an expired', { expiresAt: PAST }],
    ['a pending', { effectiveAt: FUTURE }],
  ])('refuses %s fetched record', (_case, extra) => {
    expect(planResolved(item('resolve'), library, fresh(extra), { now: NOW })).toEqual(
      blocked('The current published information for “Old price” is not valid right now. Ask the catalog owner to update it.'),
    );
  });

  it('refuses an item that is no longer a resolve action', () => {
    expect(planResolved(item('price'), library, fresh(), { now: NOW })).toEqual(blocked('This item has changed. Try again.'));
  });
});

describe('detailLine', () => {
  const withDescription = (description: string) => ({ ...item('folder'), description });
  it.each([
    ['folder', '1 item'],
    ['child', '0 items'],
    ['future', 'Needs a newer version of the app'],
    ['price', '12.50 $12.50 USD'],
    ['pending', 'Missing information'],
    ['expired', 'Needs current information (refreshes when used)'],
    ['mailto', 'sales@acme.example'],
    ['bare-host', 'acme.example'],
    ['with-path', 'acme.example/a/b'],
    ['url-text', 'Link'],
    ['dialog-table', 'Shows Sizes'],
    ['dialog-record', 'Shows details'],
    ['doc', 'User manual'],
    ['doc-gone', 'Document'],
    ['resolve', 'Gets the current published value when used'],
  ])('%s shows %s', (id, line) => {
    expect(detailLine(item(id), library, { now: NOW })).toBe(line);
  });

  it('prefers the description, shortened', () => {
    expect(detailLine(withDescription('x'.repeat(120)), library, { now: NOW })).toBe(`${'x'.repeat(89)}…`);
  });
});

describe('shortenLine', () => {
  it.each([
    ['x'.repeat(90), 'x'.repeat(90)],
    ['x'.repeat(91), `${'x'.repeat(89)}…`],
    [`${'a'.repeat(20)}\r\n${'b'.repeat(20)}`, `${'a'.repeat(20)} …`],
    [`${'x'.repeat(88)}😀tail`, `${'x'.repeat(88)}…`],
    [`${'x'.repeat(87)}😀tail`, `${'x'.repeat(87)}😀…`],
  ])('%j becomes %j', (text, line) => {
    expect(shortenLine(text)).toBe(line);
  });
});

describe('templates', () => {
  const context = library.templateContext(item('price'));
  it.each([
    ['{{price.amount}}', '12.50'],
    ['{{price.code}}', undefined],
    ['{{weight.unit}}', undefined],
    ['{{title}}', 'Torque wrench'],
    ['{{title.x}}', undefined],
    ['{{supplier}}', 'Acme'],
    ['{{lost}}', 'nobody'],
    ['{{supplier.phone}}', '+1 555'],
    ['{{supplier.title}}', 'Acme'],
    ['{{supplier.fax}}', undefined],
    ['{{address.x}}', undefined],
  ])('%s resolves to %j', (template, text) => {
    expect(resolvePlaceholder(placeholderNames(template)[0]!, context)).toBe(text);
  });

  it('parses placeholders with white space around the name and leaves other braces alone', () => {
    expect(placeholderNames('{{ a }} {{\u00a0b.c\n}} {{1x}} {{a.b.c}} {a} {{ title }}')).toEqual(['a', 'b.c', 'title']);
    expect(fillTemplate('{x} {{ price }}', context)).toEqual({ ok: true, text: '{x} $12.50' });
    expect(fillTemplate('{{a}}{{a}}', context)).toEqual({ ok: false, missing: ['a', 'a'] });
  });

  it.each([
    [{ expiresAt: AT_NOW }, 'expired'],
    [{ effectiveAt: AT_NOW }, 'current'],
    [{ effectiveAt: FUTURE, expiresAt: PAST }, 'expired'],
    [{ effectiveAt: '2025-01-10T12:00:00.0009Z' }, 'current'],
    [{ effectiveAt: '2025-01-10T12:00:00.001Z' }, 'pending'],
  ])('validity of %j is %s', (dates, validity) => {
    expect(validityOf(record('r', {}, dates), NOW)).toBe(validity);
  });
});
