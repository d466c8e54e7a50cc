import { formatNumber } from './canonical-json';
import { canonicalTextSteps } from './canonical-text';
import { checksumInput, encodeUtf8, sha256Hex, sha256HexOfBytes } from './checksum';
import { plainNode, plainRecord } from './plain-elements';
import { endsStep, nextTurn, stepsInTurns, type Steps } from './turns';
import {
  AnyNode,
  CatalogDocument,
  CatalogInfo,
  CatalogRecord,
  KNOWN_ACTION_TYPES,
  UnsupportedNode,
  catalogDocumentSchema,
  catalogInfoSchema,
  catalogNodeSchema,
  catalogRecordSchema,
  minimalActionNodeSchema,
  snapshotEnvelopeSchema,
} from './schemas';

/** Catalog format versions this version reads; writers produce the last one. */
export const SUPPORTED_SCHEMA_VERSIONS: readonly number[] = [1];
export const CURRENT_SCHEMA_VERSION = 1;

export interface Snapshot {
  schemaVersion: number;
  catalogId: string;
  checksum: string;
  content: { nodes: unknown[]; records: unknown[]; documents: unknown[]; [member: string]: unknown };
}

export interface VerifiedSnapshot {
  schemaVersion: number;
  catalogId: string;
  checksum: string;
  info: CatalogInfo;
  nodes: AnyNode[];
  records: CatalogRecord[];
  documents: CatalogDocument[];
  dropped: number;
}

export interface ExpectedSnapshot {
  catalogId?: string;
  checksum?: string;
}

export type VerifyResult = { ok: true; snapshot: VerifiedSnapshot } | { ok: false; reason: string };

interface Accepted<T> {
  elements: T[];
  dropped: number;
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function fail(reason: string): VerifyResult {
  return { ok: false, reason };
}

function unsupportedNode(element: unknown): UnsupportedNode | undefined {
  const minimal = minimalActionNodeSchema.safeParse(element);
  if (!minimal.success) return undefined;
  const { id, parentId, label, order, action } = minimal.data;
  if ((KNOWN_ACTION_TYPES as readonly string[]).includes(action.type)) return undefined;
  return { kind: 'unsupported', id, parentId, label, order, actionType: action.type };
}

type SafeParser<T> = { safeParse(v: unknown): { success: boolean; data?: T } };

function schemaParsed<T>(schema: SafeParser<T>, element: unknown): T | undefined {
  const result = schema.safeParse(element);
  return result.success ? (result.data as T) : undefined;
}

// The plain checks take the common elements quickly; the schemas decide every other one.
function nodeForm(element: unknown): AnyNode | undefined {
  return plainNode(element) ?? schemaParsed<AnyNode>(catalogNodeSchema, element) ?? unsupportedNode(element);
}

/** Keeps each node that has a form and whose parent was accepted before it. */
function* acceptedNodes(elements: readonly unknown[]): Steps<Accepted<AnyNode>> {
  const acceptedIds = new Set<string>();
  const nodes: AnyNode[] = [];
  for (let i = 0; i < elements.length; i++) {
    if (endsStep(i)) yield;
    const node = nodeForm(elements[i]);
    if (!node || (node.parentId !== null && !acceptedIds.has(node.parentId))) continue;
    acceptedIds.add(node.id);
    nodes.push(node);
  }
  return { elements: nodes, dropped: elements.length - nodes.length };
}

function* acceptedValid<T>(elements: readonly unknown[], validate: (element: unknown) => T | undefined): Steps<Accepted<T>> {
  const kept: T[] = [];
  for (let i = 0; i < elements.length; i++) {
    if (endsStep(i)) yield;
    const valid = validate(elements[i]);
    if (valid !== undefined) kept.push(valid);
  }
  return { elements: kept, dropped: elements.length - kept.length };
}

// The service writes each snapshot as canonical JSON, so its content usually is its own canonical
// text. Then the checksum input is the received text with the "checksum" member left out, and its
// bytes are taken from the received text's own encoding instead of writing out the whole content
// again.
interface ReceivedForm {
  head: string;
  inputHead: string;
  end: number;
}

/** Where the content lies in a text written as the service writes it; undefined for any other text. */
function receivedForm(text: string, envelope: Snapshot): ReceivedForm | undefined {
  const catalogId = JSON.stringify(envelope.catalogId);
  const head = `{"catalogId":${catalogId},"checksum":${JSON.stringify(envelope.checksum)},"content":`;
  const tail = `,"schemaVersion":${formatNumber(envelope.schemaVersion)}}`;
  const end = text.length - tail.length;
  if (end <= head.length || !text.startsWith(head) || !text.endsWith(tail)) return undefined;
  return { head, inputHead: `{"catalogId":${catalogId},"content":`, end };
}

/** The checksum input's bytes of a text whose content is canonical. */
function receivedChecksumBytes(text: string, { head, inputHead }: ReceivedForm): Uint8Array<ArrayBuffer> {
  const encoder = new TextEncoder();
  const inputHeadBytes = encoder.encode(inputHead);
  const bytes = encodeUtf8(text);
  // The input's head is shorter than the received one: write it in just before the content.
  const inputStart = encoder.encode(head).length - inputHeadBytes.length;
  bytes.set(inputHeadBytes, inputStart);
  return bytes.subarray(inputStart);
}

// Content nested too deeply to write out cannot match any checksum; it must not throw.
async function contentChecksum(text: string, envelope: Snapshot): Promise<string | undefined> {
  try {
    const form = receivedForm(text, envelope);
    if (form && (await stepsInTurns(canonicalTextSteps(text, form.head.length, form.end)))) {
      await nextTurn();
      // Encoded and handed to the digest in one go: the encoding's buffer is reused by the next one.
      return await sha256HexOfBytes(receivedChecksumBytes(text, form));
    }
    return await sha256Hex(checksumInput(envelope.schemaVersion, envelope.catalogId, envelope.content));
  } catch {
    return undefined;
  }
}

/**
 * Verifies a snapshot text against what the manifest promised. The checksum is taken over the
 * content exactly as parsed: validating and trimming elements makes new ones and never changes it.
 */
export async function verifySnapshot(text: string, expected: ExpectedSnapshot = {}): Promise<VerifyResult> {
  // Reading takes a turn of its own, hashing and validating take short turns: snapshots verified
  // side by side then share the thread with everything else instead of holding it all at once.
  await nextTurn();
  const parsed = parseJson(text);
  if (!parsed.ok) return fail('Snapshot is not valid JSON');
  if (!snapshotEnvelopeSchema.safeParse(parsed.value).success) return fail('Snapshot envelope is malformed');
  // The schema's copy may drop members; the raw value is what the checksum covers.
  const envelope = parsed.value as Snapshot;
  if (!SUPPORTED_SCHEMA_VERSIONS.includes(envelope.schemaVersion)) {
    return fail(`Catalog format ${envelope.schemaVersion} needs a newer version of the app`);
  }
  if (expected.catalogId && expected.catalogId !== envelope.catalogId) {
    return fail('Snapshot belongs to a different catalog');
  }
  if (expected.checksum && expected.checksum !== envelope.checksum) {
    return fail('Snapshot checksum does not match the manifest');
  }
  // The checksum and the validation go on in turns side by side, and the digest runs off the
  // page's thread; the elements are used only once the checksum has matched.
  const checksum = contentChecksum(text, envelope);
  const info = catalogInfoSchema.safeParse(envelope.content);
  const accepted = info.success ? await stepsInTurns(acceptedContent(envelope, info.data)) : undefined;
  if ((await checksum) !== envelope.checksum) return fail('Snapshot content is corrupted');
  if (!accepted) return fail('Snapshot catalog name is missing');
  return { ok: true, snapshot: accepted };
}

function* acceptedContent(envelope: Snapshot, info: CatalogInfo): Steps<VerifiedSnapshot> {
  const nodes = yield* acceptedNodes(envelope.content.nodes);
  const records = yield* acceptedValid(envelope.content.records, (element) => plainRecord(element) ?? schemaParsed(catalogRecordSchema, element));
  const documents = yield* acceptedValid(envelope.content.documents, (element) => schemaParsed(catalogDocumentSchema, element));
  return {
    schemaVersion: envelope.schemaVersion,
    catalogId: envelope.catalogId,
    checksum: envelope.checksum,
    info,
    nodes: nodes.elements,
    records: records.elements,
    documents: documents.elements,
    dropped: nodes.dropped + records.dropped + documents.dropped,
  };
}
