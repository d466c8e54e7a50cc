// The checks of a snapshot text written as the service writes it: the scan that proves its content
// canonical, noting where the content's members and elements lie, and the checksum taken over the
// text's own encoding. The same code runs in the page's worker and, where there is none, on the
// page's thread.
import { canonicalTextSteps, type ObjectLayout } from './canonical-text';
import { encodeUtf8Steps, sha256HexOfBytes } from './checksum';
import { allSteps, type Steps } from './turns';

/**
 * A text written as the service writes it: its envelope's catalog and checksum, and where its
 * content lies: the text's head up to the content, the checksum input's head, and where the content
 * ends.
 */
export interface ReceivedForm {
  catalogId: string;
  checksum: string;
  head: string;
  inputHead: string;
  end: number;
}

/** A member of the content as a check hands it on: its elements' starts and ends one after the other. */
export interface ReceivedMember {
  nameStart: number;
  nameEnd: number;
  valueStart: number;
  valueEnd: number;
  elements: ArrayLike<number>;
}

export type ReceivedLayout = readonly ReceivedMember[];

/** The scan over the content, noting its layout; false when the content is not canonical. */
export function receivedScanSteps(text: string, form: ReceivedForm, layout: ObjectLayout): Steps<boolean> {
  return canonicalTextSteps(text, form.head.length, form.end, layout);
}

/**
 * The checksum of a text whose content is canonical, taken over the received text's own encoding
 * with the checksum input's head written in; encoded a piece at a time and handed to the digest in
 * the step that ends the encoding, before anything else can reuse its buffer.
 */
export function* receivedChecksumSteps(text: string, { head, inputHead }: ReceivedForm): Steps<Promise<string>> {
  const encoder = new TextEncoder();
  const inputHeadBytes = encoder.encode(inputHead);
  const bytes = yield* encodeUtf8Steps(text);
  // The input's head is shorter than the received one: write it in just before the content.
  const inputStart = encoder.encode(head).length - inputHeadBytes.length;
  bytes.set(inputHeadBytes, inputStart);
  return sha256HexOfBytes(bytes.subarray(inputStart));
}

/** What the page asks its worker: the checks of one text. */
export interface CheckRequest {
  id: number;
  text: string;
  form: ReceivedForm;
}

/**
 * The start of a long text, sent ahead of its request: a message is copied in one go on the page's
 * thread, so a long text goes over in pieces, one a turn, and the request carries the last.
 */
export interface TextPiece {
  id: number;
  piece: string;
}

export type CheckMessage = CheckRequest | TextPiece;

/**
 * What the worker answers, twice for a canonical content: its layout as soon as the scan ends, so
 * that the page can parse while the worker encodes and digests, then the checksum. A content that
 * is not canonical gets one answer, with no layout. Null stands for a missing value: it crosses
 * between threads as it is.
 */
export type CheckAnswer =
  | { id: number; layout: { nameStart: number; nameEnd: number; valueStart: number; valueEnd: number; elements: Int32Array<ArrayBuffer> }[] | null }
  | { id: number; checksum: string | null };

/** A text whose content the worker found canonical, with the checksum it took; null where it took none. */
export interface CheckedText {
  request: CheckRequest;
  layout: ObjectLayout;
  checksum: string | null;
}

/**
 * The worker's side: gathers a text's pieces and answers its request, handing over the memory of
 * the layout it sends; a canonical text goes on to `checked` once both answers are out.
 */
export class CheckAnswers {
  private readonly pieces = new Map<number, string[]>();
  /**
   * The checks answered so far. A text is scanned once the one before has its checksum: while a
   * digest is awaited, the scan of a later text would otherwise run first and hold back the
   * earlier text's answers, which the page waits for.
   */
  private answered = Promise.resolve();

  constructor(
    private readonly answer: (message: CheckAnswer, transfer: ArrayBuffer[]) => void,
    private readonly checked?: (text: CheckedText) => void,
  ) {}

  received(message: CheckMessage): Promise<void> | undefined {
    const pieces = this.pieces.get(message.id);
    if ('piece' in message) {
      if (pieces) pieces.push(message.piece);
      else this.pieces.set(message.id, [message.piece]);
      return undefined;
    }
    this.pieces.delete(message.id);
    const text = pieces ? pieces.join('') + message.text : message.text;
    const request = { ...message, text };
    const checked = this.answered.then(() => this.answerCheck(request));
    // A check that failed must not hold back the texts after it.
    this.answered = checked.catch(() => undefined);
    return checked;
  }

  private async answerCheck(request: CheckRequest): Promise<void> {
    const { answer } = this;
    const { id, text, form } = request;
    const layout: ObjectLayout = [];
    let canonical = false;
    try {
      canonical = allSteps(receivedScanSteps(text, form, layout));
    } catch {
      // Not canonical as far as the page is concerned: it reads the text whole, as for any other.
    }
    if (!canonical) {
      answer({ id, layout: null }, []);
      return;
    }
    // Text offsets fit in 32 bits: a string is far shorter than 2^31 code units.
    const members = layout.map((member) => ({ ...member, elements: Int32Array.from(member.elements) }));
    answer({ id, layout: members }, members.map((member) => member.elements.buffer));
    let checksum: string | null = null;
    try {
      checksum = await allSteps(receivedChecksumSteps(text, form));
    } catch {
      // No checksum: the page finds the snapshot corrupted, as when one cannot be taken on its thread.
    }
    answer({ id, checksum }, []);
    this.checked?.({ request, layout, checksum });
  }
}
