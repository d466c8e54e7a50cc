// The worker's side of reading a cached catalog: the checks of its text (catalog/received-scan.ts),
// then its catalog's index parts, built from the text with the plain checks alone, so that the
// page's thread neither scans nor indexes the catalogs it reads at a start.
import { plainContentSteps } from '../catalog/received-content';
import { CheckAnswers, type CheckAnswer, type CheckedText, type CheckMessage } from '../catalog/received-scan';
import { stepsInTurns, type Steps } from '../catalog/turns';
import { Library } from './library';
import type { IndexParts, IndexPartsMessage } from './search/index-parts';

/** The last answer about a canonical text: its catalog's index parts, or null where none were built. */
export interface PartsAnswer {
  id: number;
  parts: IndexPartsMessage | null;
}

export type ReadingAnswer = CheckAnswer | PartsAnswer;

function* partsSteps({ request: { text, form }, layout }: CheckedText): Steps<IndexParts | undefined> {
  const content = yield* plainContentSteps(text, form, layout);
  return content && (yield* Library.catalogPartSteps({ catalogId: form.catalogId, documents: [], ...content }));
}

/**
 * Answers the page about each text it sends: its checks as soon as the text is whole, then its
 * index parts. Builds wait behind checks, which the page waits on: a build runs in slices, and a
 * request that arrives meanwhile is checked between two of them.
 */
export class ReadingAnswers {
  private readonly checks: CheckAnswers;
  private readonly waiting: CheckedText[] = [];
  private building = false;

  constructor(private readonly answer: (message: ReadingAnswer, transfer: ArrayBuffer[]) => void) {
    this.checks = new CheckAnswers(answer, (checked) => this.build(checked));
  }

  received(message: CheckMessage): Promise<void> | undefined {
    return this.checks.received(message);
  }

  private build(checked: CheckedText): void {
    this.waiting.push(checked);
    if (!this.building) void this.buildWaiting();
  }

  private async buildWaiting(): Promise<void> {
    this.building = true;
    for (let checked = this.waiting.shift(); checked; checked = this.waiting.shift()) {
      const { id, form } = checked.request;
      let parts: IndexParts | undefined;
      try {
        // A text whose checksum is not its envelope's is refused: its parts would go unused.
        parts = checked.checksum === form.checksum ? await stepsInTurns(partsSteps(checked)) : undefined;
      } catch {
        // The page indexes the catalog itself.
      }
      const [message, transfer] = parts ? parts.toMessage() : [null, []];
      this.answer({ id, parts: message }, transfer);
    }
    this.building = false;
  }
}
