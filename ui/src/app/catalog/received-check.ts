// The checks of received snapshot texts on the page's thread, in turns. A caller may run them
// elsewhere (the workers that read cached catalogs) as long as it gives the same answers.
import type { ObjectLayout } from './canonical-text';
import { receivedChecksumSteps, receivedScanSteps, type ReceivedForm, type ReceivedLayout } from './received-scan';
import { stepsInTurns } from './turns';

export interface ReceivedCheck {
  /** The content's members as the scan found them; undefined when the content is not canonical. */
  layout: ReceivedLayout | undefined;
  /** The checksum of a canonical content; undefined when it is not canonical or the checksum cannot be taken. */
  checksum: Promise<string | undefined>;
  /** Where the checks also read the content's records and nodes with the plain checks: what they found. */
  plainRead?: Promise<PlainRead>;
}

export interface PlainRead {
  /**
   * The records' ids in order (as `joinedIds` writes them) when every one of them passed, else
   * undefined, and the records are to be read as any others.
   */
  recordIds: string | undefined;
  /** Whether every node passed just as it parses, none rebuilt and none left out: then the nodes need no other check. */
  nodesAsParsed: boolean;
}

export const NOTHING_READ: PlainRead = { recordIds: undefined, nodesAsParsed: false };

/** Runs the checks of a text written as the service writes it. */
export type ReceivedChecker = (text: string, form: ReceivedForm) => Promise<ReceivedCheck>;

export const NOT_CANONICAL: ReceivedCheck = { layout: undefined, checksum: Promise.resolve(undefined) };

export async function checksumInTurns(text: string, form: ReceivedForm): Promise<string | undefined> {
  try {
    return await (await stepsInTurns(receivedChecksumSteps(text, form)));
  } catch {
    return undefined;
  }
}

/** The checks on the page's thread. */
export const checkOnThisThread: ReceivedChecker = async (text, form) => {
  const layout: ObjectLayout = [];
  if (!(await stepsInTurns(receivedScanSteps(text, form, layout)))) return NOT_CANONICAL;
  return { layout, checksum: checksumInTurns(text, form) };
};
