import { describe, expect, it } from 'vitest';
import { joinedIds, ReceivedRecords } from './received-records';
import { record } from './test-fixtures';
import type { CatalogRecord } from './schemas';

/** The records written one after another, with the spans of each as the scan notes them. */
function laidOut(records: readonly CatalogRecord[]): [string, number[]] {
  let text = '';
  const spans: number[] = [];
  for (const one of records) {
    const written = JSON.stringify(one);
    spans.push(text.length, text.length + written.length);
    text += `${written},`;
  }
  return [text, spans];
}

describe('ReceivedRecords', () => {
  const a = record('a', {}, { title: 'first a' });
  const b = record('b-2_x');
  const laterA = record('a', {}, { title: 'second a' });

  it.each([
    ['each by its id', [a, b], [['a', a], ['b-2_x', b], ['c', undefined]]],
    ['a later repeated id wins', [a, b, laterA], [['a', laterA], ['b-2_x', b]]],
    ['none', [], [['a', undefined], ['', undefined]]],
  ] as [string, CatalogRecord[], [string, CatalogRecord | undefined][]][])('reads %s from the text', (_, records, lookups) => {
    const [text, spans] = laidOut(records);
    const table = new ReceivedRecords(text, spans, joinedIds(records.map((one) => one.id)));
    for (const [id, expected] of lookups) expect(table.get(id)).toEqual(expected);
  });
});
