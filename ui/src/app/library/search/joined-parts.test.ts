import { describe, expect, it } from 'vitest';
import { allSteps } from '../../catalog/turns';
import { characterMask } from './edit-distance';
import { EntryBuilder, type SearchDocument } from './entries';
import { IndexParts } from './index-parts';
import { joinedPartsSteps } from './joined-parts';

function partsOf(documents: readonly SearchDocument[]): IndexParts {
  const builder = new EntryBuilder();
  for (const document of documents) builder.add(document);
  return allSteps(IndexParts.packedSteps(builder));
}

/** Every table of the parts, as plain values. */
function tables({ entries, postings: [dict, start, data], shapes }: IndexParts) {
  const { keys, labels, keywords, keywordStarts, compacts, compactStarts } = entries;
  const texts = (table: typeof labels, count: number) => Array.from({ length: count }, (_, i) => table.at(i));
  return {
    keys,
    labels: texts(labels, keys.length),
    depths: Array.from(entries.depths),
    keywords: texts(keywords, keywordStarts[keys.length]!),
    keywordStarts: Array.from(keywordStarts),
    compacts: texts(compacts, compactStarts[keys.length]!),
    compactStarts: Array.from(compactStarts),
    dict,
    start: Array.from(start),
    data: Array.from(data),
    masks: Array.from(shapes.masks),
    lengths: Array.from(shapes.lengths),
  };
}

// Tokens every part holds, some parts hold, and one part alone holds; tokens that start others;
// longer tokens alike in their first six code units; code units past a byte, and a pair of
// surrogates, whose order by code units is not that of code points.
const SHARED = ['bolt', 'bo', 'bolts', 'm8', 'fastener', 'fastening', 'fasten', '日本', '𠀀', '﨎'];

/** The documents of part `p`: some parts have none, or one. */
function documentsOf(p: number): SearchDocument[] {
  return Array.from({ length: (p * 7) % 5 }, (_, d) => ({
    key: `p${p}d${d}`,
    label: `${SHARED[(p + d) % SHARED.length]} x${p}y${d} ${SHARED[(p * d) % SHARED.length]}`,
    keywords: [`k${d % 3}`, `x${p}`],
    recordText: d % 2 === 0 ? [`part ${p}-${d} ${SHARED[d % SHARED.length]}`] : [],
    breadcrumb: [`c${p % 3}`, 'bolt'],
  }));
}

describe('joinedPartsSteps', () => {
  // Counts of parts on either side of the powers of two, where the tree of matches changes shape.
  it.each([2, 3, 5, 8, 9, 21])('joins %i parts into the tables of one build over all their documents', (count) => {
    const documents = Array.from({ length: count }, (_, p) => documentsOf(p));
    const joined = allSteps(joinedPartsSteps(documents.map(partsOf)));
    expect(tables(joined)).toEqual(tables(partsOf(documents.flat())));
  });

  it('gives each token of the joined dictionary its own shape', () => {
    const { postings, shapes } = allSteps(joinedPartsSteps([5, 1, 8, 2].map((p) => partsOf(documentsOf(p)))));
    expect(Array.from(shapes.masks)).toEqual(postings[0].map(characterMask));
    expect(Array.from(shapes.lengths)).toEqual(postings[0].map((token) => token.length));
  });

  it('joins parts given in any order, the same part twice included', () => {
    const documents = [documentsOf(4), documentsOf(1), documentsOf(4), documentsOf(0), documentsOf(6)];
    const joined = allSteps(joinedPartsSteps(documents.map(partsOf)));
    expect(tables(joined)).toEqual(tables(partsOf(documents.flat())));
  });
});
