import { afterEach, describe, expect, it, vi } from 'vitest';
import { syntheticSnapshot } from '../../../bench/synthetic';
import { AnyNode } from '../catalog/schemas';
import { verifySnapshot } from '../catalog/snapshot';
import { nextTurn } from '../catalog/turns';
import { folder, insertNode, record } from '../catalog/test-fixtures';
import { Library, LibrarySource } from './library';
import { IndexParts } from './search/index-parts';
import { SearchIndex } from './search/search-index';
import { siblingOrderWith } from './sibling-order';

function source(catalogId: string, nodes: AnyNode[], extra: Partial<LibrarySource> = {}): LibrarySource {
  return { catalogId, info: { name: `${catalogId} name` }, nodes, records: [], documents: [], ...extra };
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

describe('Library tree', () => {
  it('with one catalog, its top-level nodes form the top level, walked depth first in sibling order', () => {
    const library = new Library([
      source('c', [folder('b', null, { order: 2 }), folder('a', null, { order: 1 }), folder('a1', 'a'), insertNode('a2', 'x', { parentId: 'a1' })]),
    ]);
    expect([...library.items.keys()]).toEqual(['c/a', 'c/a1', 'c/a2', 'c/b']);
    expect(library.children(null).map((item) => item.key)).toEqual(['c/a', 'c/b']);
    expect(library.item('c/a2')).toMatchObject({ parentKey: 'c/a1', kind: 'action', breadcrumb: ['a', 'a1'], hasChildren: false });
    expect(library.item('c/a')?.hasChildren).toBe(true);
    expect(library.children('nothing')).toEqual([]);
  });

  it('with several catalogs, lists them first and starts breadcrumbs with the catalog name', () => {
    const library = new Library([source('x', [folder('f')], { info: { name: 'X', icon: '🔧' } }), source('y', [])]);
    expect(library.children(null).map((item) => [item.key, item.kind, item.hasChildren])).toEqual([
      ['x', 'catalog', true],
      ['y', 'catalog', false],
    ]);
    expect(library.item('x')).toMatchObject({ label: 'X', icon: '🔧', breadcrumb: [] });
    expect(library.item('x/f')).toMatchObject({ parentKey: 'x', breadcrumb: ['X'] });
    expect(library.catalogCount).toBe(2);
  });

  it('orders equal orders by label with the injected collation, then by id', () => {
    const nodes = [folder('z1', null, { label: 'B' }), folder('z0', null, { label: 'B' }), folder('q', null, { label: 'a' }), folder('p', null, { label: 'C', order: -1 })];
    const labelsFirst = new Library([source('c', nodes)], { compareLabels: byCodeUnits });
    expect(labelsFirst.children(null).map((item) => item.node!.id)).toEqual(['p', 'z0', 'z1', 'q']);
    const caseless = new Library([source('c', nodes)], { compareLabels: (a, b) => byCodeUnits(a.toLowerCase(), b.toLowerCase()) });
    expect(caseless.children(null).map((item) => item.node!.id)).toEqual(['p', 'q', 'z0', 'z1']);
    expect([...nodes].sort(siblingOrderWith(byCodeUnits)).map((node) => node.id)).toEqual(['p', 'z0', 'z1', 'q']);
  });

  it('lists siblings given in order, nearly in order or backwards in sibling order', () => {
    const orders: [string, number[]][] = [
      ['in order, with ties', [0, 1, 1, 2, 5]],
      ['one out of place at the end', [0, 1, 2, 3, -1]],
      ['one out of place at the start', [9, 1, 2, 3, 4]],
      ['backwards', [4, 3, 2, 1, 0]],
      ['one', [3]],
    ];
    for (const [name, given] of orders) {
      const nodes = given.map((order, at) => folder(`n${at}`, null, { order, label: 'same' }));
      const expected = [...nodes].sort(siblingOrderWith(byCodeUnits)).map((node) => node.id);
      const library = new Library([source('c', nodes)], { compareLabels: byCodeUnits });
      expect(library.children(null).map((item) => item.node!.id), name).toEqual(expected);
    }
  });

  it('visits each node id once, so repeated ids and cycles end', () => {
    const nodes = [folder('a'), folder('b', 'a'), folder('a', 'b'), folder('a')];
    const library = new Library([source('c', nodes)]);
    expect([...library.items.keys()]).toEqual(['c/a', 'c/b']);
    expect(library.children('c/b')).toEqual([]);
    expect(library.item('c/b')?.hasChildren).toBe(false);
  });

  it('finds every item by its key, and nothing for keys of no item, a catalog listed twice answering from its later walk', () => {
    const first = source('x', [folder('a'), folder('b', 'a'), folder('x')]);
    const again = source('x', [folder('a'), folder('c', 'a')], { info: { name: 'X again' } });
    const cases: [string, LibrarySource[], string[]][] = [
      ['one catalog', [first], ['x', 'x/', 'x/a/b', 'y/a', '', '/a']],
      ['several', [first, source('y', [folder('a')])], ['x/', 'x/x/', 'z', 'z/a', 'xa', 'x/c']],
      ['listed twice', [first, source('y', []), again], ['x/', 'y/a', 'x/d']],
    ];
    for (const [name, sources, strangers] of cases) {
      const library = new Library(sources);
      for (const [key, item] of library.items) expect(library.item(key), `${name}: ${key}`).toBe(item);
      for (const key of strangers) expect(library.item(key), `${name}: ${key}`).toBeUndefined();
    }
    const twice = new Library([first, source('y', []), again]);
    expect([...twice.items.keys()]).toEqual(['x', 'x/a', 'x/b', 'x/x', 'y', 'x/c']);
    expect(twice.item('x')?.label).toBe('X again');
    expect(twice.item('x/b')).toMatchObject({ parentKey: 'x/a', hasChildren: false });
    expect(twice.item('x/a')?.hasChildren).toBe(true);
  });

  it('lets action and unsupported nodes have children, and gives unsupported items no icon or description', () => {
    const unsupported: AnyNode = { kind: 'unsupported', id: 'u', parentId: null, label: 'U', order: 0, actionType: 'runScript' };
    const library = new Library([source('c', [insertNode('act', 't', { icon: '⭐' }), unsupported, folder('under', 'act'), folder('under2', 'u')])]);
    expect(library.item('c/act')).toMatchObject({ hasChildren: true, icon: '⭐' });
    expect(library.item('c/u')).toMatchObject({ kind: 'unsupported', hasChildren: true, icon: undefined });
  });

  it('gives the template context of the item’s own catalog; later repeated ids win', () => {
    const library = new Library([
      source('x', [insertNode('n', 't', { recordId: 'r' }), insertNode('m', 't', { recordId: 'gone' })], { records: [record('r', {}, { title: 'old' }), record('r', {}, { title: 'new' })] }),
      source('y', [], { records: [record('s')] }),
    ]);
    const context = library.templateContext(library.item('x/n')!);
    expect(context.record?.title).toBe('new');
    expect(context.getRecord('s')).toBeUndefined();
    expect(library.templateContext(library.item('x/m')!).record).toBeUndefined();
    expect(library.record('y', 's')?.id).toBe('s');
  });

  it('builds search documents with record text and, for one catalog, the catalog name in the breadcrumb', () => {
    const library = new Library([
      source('c', [folder('f', null, { label: 'Tools' }), insertNode('n', 't', { parentId: 'f', recordId: 'r', keywords: ['spanner'] })], {
        records: [
          record('r', {
            long: { type: 'text', value: 'x'.repeat(600) },
            flag: { type: 'boolean', value: true },
            empty: { type: 'text', value: '' },
            torque: { type: 'number', value: 1e21 },
          }, { title: 'Wrench' }),
        ],
      }),
    ]);
    const document = library.searchDocuments()[1]!;
    expect(document).toEqual({ key: 'c/n', label: 'n', keywords: ['spanner'], recordText: ['Wrench', 'x'.repeat(500), '1e+21'], breadcrumb: ['c name', 'Tools'] });
  });
});

describe('Library built in turns', () => {
  afterEach(() => vi.restoreAllMocks());
  const QUERIES = ['wrench', 'torqe wrench', 'stainless bolt m8', 'wr1005', 'ss', 'workshop', 'calibraton'];

  async function syntheticSources(count: number, records: number): Promise<LibrarySource[]> {
    const sources = [];
    for (let i = 0; i < count; i++) {
      const { text, checksum } = await syntheticSnapshot(records, i + 1, `c${i}`);
      const verified = await verifySnapshot(text, { checksum });
      if (!verified.ok) throw new Error(verified.reason);
      sources.push(verified.snapshot);
    }
    return sources;
  }

  function tree(library: Library) {
    return [...library.items.values()].map((item) => [item.key, item.parentKey, item.hasChildren, item.breadcrumb.join('>')]);
  }

  function answers(library: Library) {
    return QUERIES.map((query) => library.searchIndex.search(query));
  }

  // Copies of the sources, whose index parts nothing has built yet.
  function unindexed(sources: LibrarySource[]): LibrarySource[] {
    return sources.map((source) => ({ ...source }));
  }

  /** A search after that many turns of a build in turns gets the answers, and no second index is made. */
  async function expectSearchAfter(sources: LibrarySource[], turns: number, expected: ReturnType<typeof answers>) {
    const library = new Library(unindexed(sources));
    const prepared = library.prepareSearch();
    for (let t = 0; t < turns; t++) await nextTurn();
    expect(answers(library), `after ${turns} turns`).toEqual(expected);
    const index = library.searchIndex;
    await prepared;
    expect(library.searchIndex).toBe(index);
    expect(library.prepareSearch()).toBe(prepared);
  }

  function expectIndexOfItsDocuments(library: Library) {
    const listed = new SearchIndex(library.searchDocuments());
    const index = library.searchIndex;
    expect(index.entries).toEqual(listed.entries);
    expect(index.dict).toEqual(listed.dict);
    expect(index.dict.map((_, i) => Array.from(index.postings(i)))).toEqual(listed.dict.map((_, i) => Array.from(listed.postings(i))));
    expect(QUERIES.map((query) => index.search(query))).toEqual(QUERIES.map((query) => listed.search(query)));
  }

  const unsupported: AnyNode = { kind: 'unsupported', id: 'u', parentId: null, label: 'Script', order: 0, actionType: 'run' };
  const odd = source('odd', [unsupported, insertNode('gone', 't', { recordId: 'missing' }), insertNode('plain', 't', { keywords: [] })]);
  // Texts that UTF-8 cannot carry, and some it carries in several bytes, on either side of a part's end.
  const unusual = source('unusual', [insertNode('a', 't', { label: 'Größe \ud800 wrench', keywords: ['\udfff', 'schraubenschlüssel'] }), folder('日本', null, { label: '工具 ss' })]);
  const empty = source('empty', []);

  it('indexes exactly the documents it lists, though it builds none of them whole', async () => {
    const synthetic = await syntheticSources(2, 60);
    for (const sources of [synthetic, [odd], [synthetic[0]!, odd], [unusual, empty, synthetic[1]!, unusual2()]]) {
      expectIndexOfItsDocuments(new Library(unindexed(sources)));
    }
  });

  function unusual2(): LibrarySource {
    return { ...unusual, catalogId: 'unusual2' };
  }

  it('joins the parts it kept of each catalog, in any order and any choice, without building them again', async () => {
    const sources = [...(await syntheticSources(2, 40)), odd, unusual];
    new Library(sources).searchIndex;
    const built = vi.spyOn(IndexParts, 'packedSteps');
    for (const chosen of [[sources[3]!, sources[0]!], [sources[2]!], sources.slice(1)]) expectIndexOfItsDocuments(new Library(chosen));
    // Only the one-off builds from listed documents above built parts.
    expect(built).toHaveBeenCalledTimes(3);
  });

  it('keeps no part where a catalog is listed twice or siblings take another order', async () => {
    const [synthetic] = await syntheticSources(1, 40);
    const twice = new Library([synthetic!, odd, synthetic!]);
    expectIndexOfItsDocuments(twice);
    const built = vi.spyOn(IndexParts, 'packedSteps');
    expectIndexOfItsDocuments(new Library([synthetic!, odd], { compareLabels: byCodeUnits }));
    expect(built).toHaveBeenCalledTimes(2);
  });

  it('gives the tree and the search answers of a library built at once', async () => {
    const sources = await syntheticSources(2, 150);
    const atOnce = new Library(sources);
    const inTurns = await Library.inTurns(sources);
    expect(tree(inTurns)).toEqual(tree(atOnce));
    expect(inTurns.children(null).map((item) => item.key)).toEqual(atOnce.children(null).map((item) => item.key));
    await inTurns.prepareSearch();
    expect(answers(inTurns)).toEqual(answers(atOnce));
  });

  it('answers a search that comes at any point of the index build in turns, and builds the index once', async () => {
    const sources = await syntheticSources(2, 150);
    const expected = answers(new Library(sources));
    // From before the first slice to past the last packing step.
    for (let turns = 0; turns <= 8; turns++) await expectSearchAfter(sources, turns, expected);
  });

  it('answers a search that comes after any one step of the index build, packing steps included', async () => {
    const sources = await syntheticSources(2, 12);
    const expected = answers(new Library(sources));
    // A clock that jumps at every reading ends each slice after a single step.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1_000));
    let built = false;
    const counted = new Library(unindexed(sources)).prepareSearch().then(() => (built = true));
    let steps = 0;
    for (; !built; steps++) await nextTurn();
    await counted;
    expect(steps).toBeGreaterThan(40);
    for (let turns = 0; turns <= steps; turns++) await expectSearchAfter(sources, turns, expected);
  }, 30_000);
});
