// A snapshot's records read from its received text each time one is asked for, rather than all at
// once: a worker found every one of them plain valid (received-content.ts), so each reads again as
// the plain checks give it, and a large catalog is held as its text rather than as many objects.
// Nothing holds a record beyond its use, so none is kept once read.
import { plainRecord } from './plain-elements';
import type { CatalogRecord } from './schemas';

/** Records by id; a later repeated id wins. */
export interface RecordTable {
  get(id: string): CatalogRecord | undefined;
}

export class ReceivedRecords implements RecordTable {
  /** Per id, the place of its element among the spans. */
  private readonly places = new Map<string, number>();

  /** `spans` are the records' starts and ends in the text, one after the other, and `ids` their ids in the same order. */
  constructor(
    private readonly text: string,
    private readonly spans: ArrayLike<number>,
    ids: readonly string[],
  ) {
    ids.forEach((id, place) => this.places.set(id, place));
  }

  get(id: string): CatalogRecord | undefined {
    const place = this.places.get(id);
    if (place === undefined) return undefined;
    return plainRecord(JSON.parse(this.text.slice(this.spans[2 * place], this.spans[2 * place + 1])));
  }
}
