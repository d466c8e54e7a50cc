import { describe, expect, it } from 'vitest';
import { folder, insertNode, record } from '../../catalog/test-fixtures';
import { Library } from '../library';
import { SearchDocument, SearchIndex, TIERS, withinEditDistance } from './search-index';
import { compactText, normalizeText, tokenize } from '../text';

const doc = (key: string, label: string, extra: Partial<SearchDocument> = {}): SearchDocument => ({ key, label, breadcrumb: [], ...extra });

describe('text normalisation', () => {
  it.each([
    ['Café', 'cafe'],
    ['Straße', 'strasse'],
    ['Ørsted', 'orsted'],
    ['ŁÓDŹ', 'lodz'],
    ['Iı', 'ii'],
    ['İstanbul', 'istanbul'],
    ['Æther Œuvre Þing Ðe Đo', 'aether oeuvre thing de do'],
    ['ﬁ ①', 'fi 1'],
  ])('%s becomes %s', (text, normalized) => {
    expect(normalizeText(text)).toBe(normalized);
  });

  it('splits at every run of non-letters and non-numbers', () => {
    expect(tokenize('--x200-4, 日本語!!a')).toEqual(['x200', '4', '日本語', 'a']);
    expect(compactText('x200-4 / kit')).toBe('x2004kit');
  });
});

describe('withinEditDistance', () => {
  it.each([
    ['wrnch', 'wrench', 1, undefined, true],
    ['wrench', 'wrnech', 1, undefined, true],
    ['abcd', 'bacd', 1, undefined, true],
    ['ca', 'abc', 1, undefined, false],
    ['calibar', 'calibration', 2, 7, true],
    ['calibar', 'calibration', 2, undefined, false],
    ['kitten', 'sitting', 2, undefined, false],
    ['a'.repeat(70), `${'a'.repeat(69)}b`, 1, undefined, true],
  ])('%s to %s within %i (prefix %s): %s', (a, b, limit, prefix, within) => {
    expect(withinEditDistance(a, b, limit, prefix)).toBe(within);
  });
});

describe('index building', () => {
  it('indexes each token once per field, in every script', () => {
    const index = new SearchIndex([doc('a', 'Abc abc Ωmega-x 日本', { keywords: ['abc'] }), doc('b', 'x', { breadcrumb: ['日本'] })]);
    expect(index.dict).toEqual(['abc', 'x', 'ωmega', '日本']);
    expect(Array.from(index.postings(0))).toEqual([0, 1]);
    expect(Array.from(index.postings(3))).toEqual([0, 7]);
    expect(index.entries[0]).toEqual({ key: 'a', label: 'abc abc ωmega-x 日本', labelCompact: 'abcabcωmegax日本', keywords: ['abc'], recordCompact: [], depth: 0 });
  });

  // ASCII texts take a fast path; every text must still come out as the plain normalisation gives
  // it. All cases share one index, so a miscounted length would also shift every later entry; the
  // byte order mark comes first, where a decoder would take it for a mark of the whole text.
  const texts: [string, string][] = [
    ['a leading byte order mark', '\uFEFFLeading mark'],
    ['capitals', 'Torque WRENCH Set'],
    ['digits and punctuation', 'WR1005-A, 13mm/½"'],
    ['empty', ''],
    ['separators only', ' -- !? '],
    ['a NUL character', 'a\u0000b'],
    ['every ASCII character in turn', String.fromCharCode(...Array.from({ length: 0x80 }, (_, code) => code))],
    ['a repeated token in mixed case', 'ABC abc AbC'],
    ['marks to drop', 'Café Crème'],
    ['a late non-ASCII letter after ASCII tokens', 'plain words written first, then Straße'],
    ['a final sigma whose form depends on the letter before it', 'AΣ Σ'],
    ['compatibility forms', 'ﬁ ①'],
    ['a lone high surrogate', 'Lone \uD800 high'],
    ['a lone low surrogate first', '\uDC00 low first'],
    ['a lone surrogate at the end', 'Ends \uD83D'],
    ['a surrogate pair', 'Smile 😀 pair'],
    ['other scripts', 'Ωmega 日本語 ٣'],
    ['a text longer than a chunk of the tables', `${'Long '.repeat(60_000)}end`],
    ['a text outside ASCII longer than a chunk', `${'Größe '.repeat(15_000)}end`],
    ['a lone surrogate in a later chunk', 'After \uD83D end'],
    ['a text in a later chunk', 'Later Ωmega'],
  ];
  const documents = texts.map(([, text], i) =>
    doc(`k${i}`, text, { keywords: [text, 'Kit'], recordText: [text, '', text.toUpperCase()], breadcrumb: [text, 'Tools'] }),
  );
  const built = new SearchIndex(documents);

  it.each(texts.map(([name], i) => [name, i]))('stores the normal and compact forms of a text with %s', (_, i) => {
    const { label, keywords, recordText } = documents[i]!;
    const compact = (text: string) => compactText(normalizeText(text));
    expect(built.entries[i]).toEqual({
      key: `k${i}`,
      label: normalizeText(label),
      labelCompact: compact(label),
      keywords: keywords!.map(normalizeText),
      recordCompact: recordText!.map(compact).filter((text) => text !== ''),
      depth: 2,
    });
  });

  /** Every token's postings as the plain tokeniser gives them. */
  function plainPostings(documents: SearchDocument[]): Map<string, number[]> {
    const expected = new Map<string, number[]>();
    documents.forEach(({ label, keywords, recordText, breadcrumb }, entry) => {
      [[label], keywords ?? [], recordText ?? [], breadcrumb].forEach((fieldTexts, field) => {
        for (const token of fieldTexts.flatMap((text) => tokenize(normalizeText(text)))) {
          const postings = expected.get(token) ?? [];
          if (postings.at(-1) !== entry * 4 + field) postings.push(entry * 4 + field);
          expected.set(token, postings);
        }
      });
    });
    return expected;
  }

  function expectPlainPostings(index: SearchIndex, documents: SearchDocument[]): void {
    const expected = plainPostings(documents);
    expect(index.dict).toEqual([...expected.keys()].sort());
    expect(new Map(index.dict.map((token, i) => [token, Array.from(index.postings(i))]))).toEqual(expected);
  }

  it('indexes every token of every field, once per field, as the plain tokeniser splits them', () => {
    expectPlainPostings(built, documents);
  });

  it('indexes a record title that repeats the label as the plain tokeniser splits it', () => {
    // Such a title takes the label's tokens; only its compact form is written again.
    const labels = ['Torque wrench M8 WR1005-A', 'Größe 10 mm', '', ' -- ', 'x 9', 'Stainless SS 1/2"'];
    const titled = labels.map((label, i) => doc(`t${i}`, label, { recordText: [label, 'part'] }));
    const index = new SearchIndex(titled);
    titled.forEach(({ label, recordText }, i) => {
      const compact = (text: string) => compactText(normalizeText(text));
      expect(index.entries[i]!.recordCompact).toEqual(recordText!.map(compact).filter((text) => text !== ''));
      expect(index.entries[i]!.labelCompact).toBe(compact(label));
    });
    expectPlainPostings(index, titled);
  });

  it('gives a record title that repeats the label the entries and answers of a title read in full', () => {
    // A title one space longer takes the full read, and has the same forms and tokens.
    const labels = [
      'Café Crème brûlée', 'ÇA İstanbul ΣΑΣ straße', '日本語 東京 ٣', 'Smile 😀 👍🏽 pair', '', ' -- !? ', 'ABC abc AbC abc',
      'Lone \uD800 high', 'a\u0000b', 'WR1005-A ½" 13mm', 'Torque wrench M8',
    ];
    const documents = (title: (label: string) => string) =>
      labels.map((label, i) =>
        doc(`k${i}`, label, { keywords: [label, label], recordText: [title(label), '', label, `Part ${i}`], breadcrumb: [label, 'Tools'] }),
      );
    const repeated = new SearchIndex(documents((label) => label));
    const readInFull = new SearchIndex(documents((label) => `${label} `));
    expect(repeated.entries).toEqual(readInFull.entries);
    expectPlainPostings(repeated, documents((label) => label));
    const queries = ['cafe creme', 'afecr', 'istanbul σας', 'strasse', '本語東', '東京', '😀', 'smile pair', 'abc', 'bcab', 'wr1005', '1005a', 'torqe', 'part 3'];
    for (const query of queries) expect(repeated.search(query, { limit: Infinity }), query).toEqual(readInFull.search(query, { limit: Infinity }));
  });

  it('keeps apart tokens of one hash, and the thousands of tokens that grow its tables, in every script', () => {
    // Each pair has one 32-bit FNV-1a hash; the table tells them apart by their code units.
    const sameHash = ['7yzlaa e6apaa', 'gwzlaa 16cpaa', 'E6VDAA 7yepaa'];
    const scripts = (n: number) => `Ωmega${n} Größe${n} 日本${n} 😀${n} café-${n} x${n}`;
    const many = Array.from({ length: 3_000 }, (_, n) =>
      doc(`m${n}`, scripts(n), { keywords: [`kw${n % 97}`], recordText: [`WR${n}-A ${n * 7}`], breadcrumb: [`Tools ${n % 13}`] }),
    );
    const documents = [...sameHash.map((label, i) => doc(`h${i}`, label, { recordText: [label.split(' ')[1]!] })), ...many];
    const index = new SearchIndex(documents);
    expectPlainPostings(index, documents);
    expect(index.search('e6apaa').map((hit) => hit.key)).toEqual(['h0']);
  });

  it.each([
    // The hashes of 'jyzbgabcd' and 'abcd' agree in their low 20 bits, so both start their probes in one place.
    ['one tail, several lengths', ['jyzbgabcd', 'abcd', 'xabcd', 'bcd', 'cd', 'd']],
    ['short tokens within longer ones', ['a', 'ba', 'cba', 'dcba', 'edcba', 'ab', 'abc']],
    ['part numbers that end alike', ['wr1005', 'so1005', '1005', '005', 'wr1005a', 'wr10055']],
    // U+4061 differs from 'a' only above its low byte: shifted in 8 bits at a time, it would give
    // 'a\u4061' the last units of 'aa', and the hashes of each pair agree in their low 14 bits.
    ['units past ASCII that would fold onto ASCII ones', ['a\u4061', 'aa', 'a\u4061bc', 'aabc', '\u4061', 'a']],
  ])('keeps apart tokens whose last code units match: %s', (_, tokens) => {
    // Each token is read first as a label, then looked up again as a keyword, in another order.
    const documents = tokens.map((token, i) => doc(`t${i}`, token, { keywords: [tokens[tokens.length - 1 - i]!, tokens[(i * 5) % tokens.length]!] }));
    const index = new SearchIndex(documents);
    expectPlainPostings(index, documents);
    tokens.forEach((token, i) => expect(index.search(token)[0]!.key, token).toBe(`t${i}`));
  });

  it('finds every token again after its tables grow, however many grow them', () => {
    // Every token comes back in a later entry, so one put in the wrong place while the tables grew
    // would be taken in twice.
    const count = 40_000;
    const word = (n: number) => (n % 3 === 0 ? `${n}` : n % 3 === 1 ? `w${n.toString(36)}` : `größe${n}`);
    const documents = Array.from({ length: count }, (_, n) => doc(`d${n}`, word(n), { keywords: [word((n * 7919) % count), word(n)] }));
    const index = new SearchIndex(documents);
    expect(index.dict.length).toBe(count);
    expectPlainPostings(index, documents);
  });
});

describe('matchToken', () => {
  const long = `${'k'.repeat(60)}alibration`;
  const index = new SearchIndex([doc('1', `wrench wrenches calibration cat catalog dog wr1005 x2004 ${long}`)]);
  it.each([
    ['cat', [['cat', 1], ['catalog', 0.8]]],
    ['dgo', []],
    ['wrnch', [['wrench', 0.45]]],
    ['wrenhces', [['wrenches', 0.45]]],
    ['calibar', [['calibration', 0.45]]],
    // Digits have character classes of their own in the typo scan's filter.
    ['wr1050', [['wr1005', 0.45]]],
    ['x2005', [['x2004', 0.45]]],
    ['x2', [['x2004', 0.8]]],
    ['wr1', [['wr1005', 0.8]]],
    // A token of more than 63 characters, beyond the distance rows' first size.
    [`${'k'.repeat(60)}alibartion`, [[long, 0.45]]],
  ])('%s matches %j', (token, matches) => {
    expect(index.matchToken(token).map((m) => [m.token, m.quality])).toEqual(matches);
  });
});

describe('search tiers', () => {
  const documents = [
    doc('a-exact', 'Torque wrench'),
    doc('b-prefix', 'Torque wrench set'),
    doc('c-keyword', 'Spanner', { keywords: ['torque wrench'] }),
    doc('d-words', 'Wrench for torque'),
    doc('e-keyword-prefix', 'Tool', { keywords: ['torque wrench kit'] }),
    doc('f-contains', 'Bigtorque wrench'),
    doc('g-record', 'Item', { recordText: ['Torque: 5 Nm', 'wrench'] }),
    doc('h-fuzzy', 'Torqeu wrenhc'),
    doc('i-crumb', 'Other', { breadcrumb: ['Torque', 'Wrench'] }),
  ];
  const index = new SearchIndex(documents);
  const expectedTiers = {
    'a-exact': TIERS.exactLabel,
    'b-prefix': TIERS.labelPrefix,
    'c-keyword': TIERS.exactKeyword,
    'd-words': TIERS.labelWords,
    'e-keyword-prefix': TIERS.keywordPrefix,
    'f-contains': TIERS.labelContains,
    'g-record': TIERS.allWords,
    'i-crumb': TIERS.allWords,
    'h-fuzzy': TIERS.fuzzy,
  };

  it('ranks each document in its tier', () => {
    const hits = index.search(' Torque WRENCH ');
    expect(hits.map((hit) => hit.key)).toEqual(Object.keys(expectedTiers));
    for (const hit of hits) {
      const tier = expectedTiers[hit.key as keyof typeof expectedTiers];
      expect(hit.score - tier, hit.key).toBeGreaterThanOrEqual(0);
      expect(hit.score - tier, hit.key).toBeLessThan(100);
    }
  });

  it('keeps a query’s inner white space, so a doubled space is no exact label', () => {
    expect(index.search('torque  wrench')[0]!.score).toBeLessThan(TIERS.exactLabel);
  });

  it('computes the worked score of an exact label hit', () => {
    // two strong exact label hits: bonus 30·1 + 20·1 − depth 0 − 13/20 = 49.35, plus 15
    expect(index.search('torque wrench')[0]).toEqual({ key: 'a-exact', score: expect.closeTo(1000 + 64.35, 5) });
  });

  it('computes the worked score of a record-text hit in float32 steps', () => {
    // best values 0.8 each (stored as float32), none strong: 20·fround(0.8) − 4/20, plus 15
    const hit = index.search('torque wrench').find((h) => h.key === 'g-record')!;
    expect(hit.score).toBeCloseTo(400 + 20 * Math.fround(0.8) - 0.2 + 15, 5);
  });
});

describe('search over large tables', () => {
  // Labels long enough to fill several chunks of the text tables, so that texts lie in every piece
  // the tables are made of, with empty labels here and there among them.
  const label = (n: number) => (n % 50 === 7 ? '' : `Part ${n} ${'x'.repeat(1000)} id${n}q`);
  const documents = Array.from({ length: 600 }, (_, n) => doc(`p${n}`, label(n), { keywords: [`kw${n}`], recordText: [`SN-${n}-Z`] }));
  const index = new SearchIndex(documents);
  const expectBest = (query: string, key: string, tier: number) => {
    const [hit] = index.search(query);
    expect(hit?.key, query).toBe(key);
    expect(hit!.score - tier, query).toBeGreaterThanOrEqual(0);
    expect(hit!.score - tier, query).toBeLessThan(100);
  };

  it('finds each entry by its record text and a part of its label, and every tenth by its keyword and its label’s start', () => {
    for (let n = 0; n < documents.length; n++) {
      expectBest(`sn${n}z`, `p${n}`, TIERS.identifier);
      if (label(n) !== '') expectBest(`d${n}q`, `p${n}`, TIERS.labelContains);
      if (n % 10 !== 7 && n % 10 !== 0) continue;
      expectBest(`kw${n}`, `p${n}`, TIERS.exactKeyword);
      if (label(n) !== '') expectBest(`part ${n} x`, `p${n}`, TIERS.labelPrefix);
    }
  });

  it('gives back every label whole', () => {
    expect(index.entries.map((entry) => entry.label)).toEqual(documents.map((document) => normalizeText(document.label)));
  });
});

describe('search rules', () => {
  it('finds nothing for punctuation alone and counts repeated tokens once', () => {
    const index = new SearchIndex([doc('1', 'Wrench')]);
    expect(index.search(' ?! - ')).toEqual([]);
    const words = new SearchIndex([doc('1', 'Wrench kit set')]);
    expect(words.search('kit wrench kit')).toEqual(words.search('kit wrench'));
  });

  it('marks an entry that also holds a fuzzy token as fuzzy-touched', () => {
    // Breadcrumbs take no part in the identifier scan, so no higher tier hides the difference.
    const index = new SearchIndex([doc('touched', 'The', { breadcrumb: ['Wrench', 'Wrnech'] }), doc('clean', 'The', { breadcrumb: ['Wrench'] })]);
    const hits = index.search('wrench');
    const score = (key: string) => hits.find((h) => h.key === key)!.score;
    expect(score('clean')).toBeCloseTo(TIERS.allWords + 20 * 0.5 - 1 - 3 / 20 + 15, 5);
    expect(score('touched')).toBeCloseTo(TIERS.fuzzy + 20 * 0.5 - 2 - 3 / 20 + 15, 5);
  });

  it('finds a query inside a label word through the identifier scan, ranked as labelContains', () => {
    const [hit] = new SearchIndex([doc('1', 'Digital multimeter')]).search('time');
    expect(hit!.score).toBeGreaterThanOrEqual(TIERS.labelContains);
    expect(hit!.score).toBeLessThan(TIERS.labelContains + 100);
  });

  it('ranks a label containing a short query mid-word as labelContains, though one token is unmatched', () => {
    const [hit] = new SearchIndex([doc('1', 'Xa b')]).search('a b');
    expect(hit!.score).toBeGreaterThanOrEqual(TIERS.labelContains);
    expect(hit!.score).toBeLessThan(TIERS.labelContains + 100);
  });

  it('ranks a compact record match whose tokens do not all match as identifier', () => {
    const [hit] = new SearchIndex([doc('1', 'Filter', { recordText: ['Part X2004'] })]).search('x200-4');
    expect(hit!.score).toBeGreaterThanOrEqual(TIERS.identifier);
    expect(hit!.score).toBeLessThan(TIERS.identifier + 50);
  });

  it('lets the bonus lift an allWords hit over a weak identifier hit, but never across 100 points', () => {
    const index = new SearchIndex([
      doc('weak-identifier', 'Zzz long label for the identifier scan here', { breadcrumb: Array(10).fill('x'), recordText: ['wrenchkit'] }),
      doc('strong-words', 'Wrench', { keywords: ['kit'] }),
    ]);
    expect(index.search('wrench kit').map((h) => h.key)).toEqual(['weak-identifier', 'strong-words']);
    const boosted = index.search('wrench kit', { boost: (key) => (key === 'strong-words' ? 30 : 0) });
    // 30·½ + 20·(1 + 0.9)/2 + 30 − 6/20, plus 15
    expect(boosted.map((h) => [h.key, h.score])).toEqual([
      ['strong-words', expect.closeTo(TIERS.allWords + 15 + 20 * (1 + Math.fround(0.9)) / 2 + 30 - 0.3 + 15, 5)],
      ['weak-identifier', expect.closeTo(TIERS.identifier + 20 * Math.fround(0.64) / 2 - 10 - 43 / 20 + 15, 5)],
    ]);
  });

  it('orders equal scores by key, cuts at the limit and clamps the boost', () => {
    const index = new SearchIndex(Array.from({ length: 60 }, (_, i) => doc(`k${String(i).padStart(2, '0')}`, 'Same')));
    const hits = index.search('same');
    expect(hits.length).toBe(50);
    expect(hits.map((h) => h.key)).toEqual([...hits.map((h) => h.key)].sort());
    expect(index.search('same', { limit: 60 }).length).toBe(60);
    const boosted = index.search('same', { boost: (key) => (key === 'k59' ? 1000 : 0) });
    expect(boosted[0]).toEqual({ key: 'k59', score: hits[0]!.score + 30 });
  });

  // Many hits in every tier, so a limit cuts inside a tier, across tiers and past the end; any
  // shortcut in gathering the best hits must give the head of the full ranking.
  const crowd = new SearchIndex([
    ...Array.from({ length: 300 }, (_, i) => doc(`w${i}`, `Wrench ${i % 7}`, { breadcrumb: Array.from({ length: i % 12 }, () => 'f') })),
    ...Array.from({ length: 120 }, (_, i) => doc(`m${i}`, `Multiwrench ${i}`)),
    ...Array.from({ length: 80 }, (_, i) => doc(`r${i}`, `Part ${i}`, { recordText: [`xwrench-${i % 3}`], keywords: i % 2 ? ['wrench kit'] : [] })),
  ]);
  it.each(['wrench', 'wrnch', 'wrench 1', 'multiwrench', 'ench', 'part wrench'])('gives the head of the full ranking for %j at any limit', (query) => {
    const all = crowd.search(query, { limit: Infinity });
    for (const limit of [0, 1, 3, 50, 130, 301, 1000]) expect(crowd.search(query, { limit })).toEqual(all.slice(0, limit));
    const boost = (key: string) => (key.length * 7) % 40;
    expect(crowd.search(query, { limit: 5, boost })).toEqual(crowd.search(query, { limit: Infinity, boost }).slice(0, 5));
  });
});

describe('Library.search', () => {
  it('never returns catalog items; finds unsupported items by label and breadcrumb only', () => {
    const library = new Library([
      { catalogId: 'x', info: { name: 'Shop' }, nodes: [{ kind: 'unsupported', id: 'u', parentId: null, label: 'Script', order: 0, actionType: 'run' }], records: [], documents: [] },
      { catalogId: 'y', info: { name: 'Other' }, nodes: [insertNode('n', 't', { recordId: 'r' })], records: [record('r', {}, { title: 'Shop manual' })], documents: [] },
    ]);
    // the record title makes y/n an identifier hit; x/u matches through its breadcrumb alone
    expect(library.search('shop').map((item) => item.key)).toEqual(['y/n', 'x/u']);
    expect(library.search('script').map((item) => item.key)).toEqual(['x/u']);
  });

  it('searches the single catalog’s name as a breadcrumb', () => {
    const library = new Library([{ catalogId: 'c', info: { name: 'Garage' }, nodes: [folder('f')], records: [], documents: [] }]);
    expect(library.search('garage').map((item) => item.key)).toEqual(['c/f']);
  });
});
