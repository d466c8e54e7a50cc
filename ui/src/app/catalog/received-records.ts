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

/** Ids are identifiers, which hold no comma: a list of them travels and waits as one text. */
const ID_SEPARATOR = ',';

/** The ids in order as one text, as `ReceivedRecords` takes them. */
export function joinedIds(ids: readonly string[]): string {
  return ids.join(ID_SEPARATOR);
}

export class ReceivedRecords implements RecordTable {
  /**
   * Per id, the place of its element among the spans; made at the first record asked for, since a
   * start reads none and the ids would be so many more objects for the collector to mark meanwhile.
   */
  private places: Map<string, number> | undefined;

  /**
   * `spans` are the records' starts and ends in the text, one after the other, and `ids` their ids
   * in the same order as `joinedIds` writes them.
   */
  constructor(
    private readonly text: string,
    private readonly spans: ArrayLike<number>,
    private readonly ids: string,
  ) {}

  get(id: string): CatalogRecord | undefined {
    const place = this.placesById().get(id);
    if (place === undefined) return undefined;
    return plainRecord(JSON.parse(this.text.slice(this.spans[2 * place], this.spans[2 * place + 1])));
  }

  private placesById(): Map<string, number> {
    if (this.places) return this.places;
    const places = new Map<string, number>();
    if (this.ids !== '') this.ids.split(ID_SEPARATOR).forEach((id, place) => places.set(id, place));
    this.places = places;
    return places;
  }
}
