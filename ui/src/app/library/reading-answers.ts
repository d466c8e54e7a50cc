// The worker's side of reading a cached catalog: the checks of its text (catalog/received-scan.ts),
// then its catalog's index parts, built from the text with the plain checks alone, so that the
// page's thread neither scans nor indexes the catalogs it reads at a start.
import { joinedIds } from '../catalog/received-records';
import { contentLists, plainInfoOf, plainNodes, plainRecords, type PlainNodes } from '../catalog/received-content';
import { CheckAnswers, type CheckAnswer, type CheckedText, type CheckMessage, type ReceivedForm, type ReceivedMember } from '../catalog/received-scan';
import type { AnyNode, CatalogRecord } from '../catalog/schemas';
import { stepsInTurns, type Steps } from '../catalog/turns';
import { CatalogTree } from './catalog-tree';
import type { IndexParts, IndexPartsMessage } from './search/index-parts';

/**
 * After a canonical text's checksum: its records' ids in order when the plain checks took every one
 * (one text, as `joinedIds` writes them: one string to copy and hold where thousands would be),
 * else null, and whether they took every node just as it parses.
 */
export interface RecordsAnswer {
  id: number;
  recordIds: string | null;
  nodesAsParsed: boolean;
}

/** The last answer about a canonical text: its catalog's index parts, or null where none were built. */
export interface PartsAnswer {
  id: number;
  parts: IndexPartsMessage | null;
}

export type ReadingAnswer = CheckAnswer | RecordsAnswer | PartsAnswer;

/** The page builds a text's index parts itself if they are not begun here: they are answered null then. */
export interface TakeBack {
  id: number;
  takeBack: true;
}

export type ReadingMessage = CheckMessage | TakeBack;

/** A text whose records and nodes the plain checks took, waiting for its index parts. */
interface PartsToBuild {
  id: number;
  text: string;
  form: ReceivedForm;
  lists: readonly ReceivedMember[];
  nodes: AnyNode[];
  records: CatalogRecord[];
}

/**
 * A build's slice here. Nothing waits on this thread but the page's next request, and a turn in a
 * worker is a channel message that WebKit carries through another process, a fifth of a
 * millisecond or more: slices longer than the page's keep that to a small share of the build.
 */
const BUILD_SLICE_MS = 40;

function* partsSteps({ text, form, lists, nodes, records }: PartsToBuild): Steps<IndexParts | undefined> {
  const info = plainInfoOf(text, form, lists);
  return info && (yield* CatalogTree.catalogPartSteps({ catalogId: form.catalogId, info, nodes, records, documents: [] }));
}

/**
 * Answers the page about each text it sends: its checks as soon as the text is whole, with its
 * records read by the plain checks, then its index parts. Builds wait behind checks, which the page
 * waits on: a build runs in slices, and a request that arrives meanwhile is checked between two.
 */
export class ReadingAnswers {
  private readonly checks: CheckAnswers;
  private readonly waiting: PartsToBuild[] = [];
  private building = false;

  constructor(private readonly answer: (message: ReadingAnswer, transfer: ArrayBuffer[]) => void) {
    this.checks = new CheckAnswers(answer, (checked) => this.checked(checked));
  }

  received(message: ReadingMessage): Promise<void> | undefined {
    if (!('takeBack' in message)) return this.checks.received(message);
    const at = this.waiting.findIndex((waiting) => waiting.id === message.id);
    if (at >= 0) {
      this.waiting.splice(at, 1);
      this.answer({ id: message.id, parts: null }, []);
    }
    return undefined;
  }

  // A text whose checksum is not its envelope's is refused: what is read of it would go unused.
  private checked({ request: { id, text, form }, layout, checksum }: CheckedText): void {
    const lists = checksum === form.checksum ? contentLists(text, layout) : undefined;
    let records: CatalogRecord[] | undefined;
    let nodes: PlainNodes | undefined;
    try {
      records = lists && plainRecords(text, lists);
      nodes = lists && plainNodes(text, lists);
    } catch {
      // The page reads and checks them itself.
    }
    this.answer({ id, recordIds: records ? joinedIds(records.map((record) => record.id)) : null, nodesAsParsed: nodes?.asParsed ?? false }, []);
    if (!lists || !records || !nodes) {
      this.answer({ id, parts: null }, []);
      return;
    }
    this.waiting.push({ id, text, form, lists, nodes: nodes.nodes, records });
    if (!this.building) void this.buildWaiting();
  }

  private async buildWaiting(): Promise<void> {
    this.building = true;
    for (let next = this.waiting.shift(); next; next = this.waiting.shift()) {
      let parts: IndexParts | undefined;
      try {
        parts = await stepsInTurns(partsSteps(next), BUILD_SLICE_MS);
      } catch {
        // The page indexes the catalog itself.
      }
      const [message, transfer] = parts ? parts.toMessage() : [null, []];
      this.answer({ id: next.id, parts: message }, transfer);
    }
    this.building = false;
  }
}
