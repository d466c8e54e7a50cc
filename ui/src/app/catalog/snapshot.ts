import { formatNumber } from './canonical-json';
import { checksumInput, sha256Hex } from './checksum';
import { plainNode, plainRecord } from './plain-elements';
import { checkOnThisThread, type ReceivedChecker } from './received-check';
import { ReceivedRecords, type RecordTable } from './received-records';
import { acceptedNodes, acceptedValid, contentLists, contentWithoutLists, memberName, nodeTextSharer, parsedElements, type ContentList, type ReceivedContent } from './received-content';
import type { ReceivedForm } from './received-scan';
import { nextTurn, stepsInTurns, type Steps } from './turns';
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
  content: ReceivedContent;
}

export interface VerifiedSnapshot {
  schemaVersion: number;
  catalogId: string;
  checksum: string;
  info: CatalogInfo;
  nodes: AnyNode[];
  /** The records as a list, or as a table that reads each from the received text when first asked for. */
  records: readonly CatalogRecord[] | RecordTable;
  documents: CatalogDocument[];
  dropped: number;
}

export interface ExpectedSnapshot {
  catalogId?: string;
  checksum?: string;
}

export type VerifyResult = { ok: true; snapshot: VerifiedSnapshot } | { ok: false; reason: string };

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

// The service writes each snapshot as canonical JSON, so its content usually is its own canonical
// text. Then the checksum input is the received text with the "checksum" member left out, and its
// bytes are taken from the received text's own encoding instead of writing out the whole content
// again.
type EnvelopeHead = Pick<Snapshot, 'schemaVersion' | 'catalogId' | 'checksum'>;

/** Where the content lies in a text written as the service writes it; undefined for any other text. */
function receivedForm(text: string, envelope: EnvelopeHead): ReceivedForm | undefined {
  const catalogId = JSON.stringify(envelope.catalogId);
  const head = `{"catalogId":${catalogId},"checksum":${JSON.stringify(envelope.checksum)},"content":`;
  const tail = `,"schemaVersion":${formatNumber(envelope.schemaVersion)}}`;
  const end = text.length - tail.length;
  if (end <= head.length || !text.startsWith(head) || !text.endsWith(tail)) return undefined;
  return { catalogId: envelope.catalogId, checksum: envelope.checksum, head, inputHead: `{"catalogId":${catalogId},"content":`, end };
}

// Content nested too deeply to write out cannot match any checksum; it must not throw.
async function contentChecksum(text: string, envelope: Snapshot, check: ReceivedChecker): Promise<string | undefined> {
  try {
    const form = receivedForm(text, envelope);
    const checked = form && (await check(text, form));
    if (checked?.layout) return await checked.checksum;
    return await sha256Hex(checksumInput(envelope.schemaVersion, envelope.catalogId, envelope.content));
  } catch {
    return undefined;
  }
}

/**
 * Verifies a snapshot text against what the manifest promised. The checksum is taken over the
 * content exactly as parsed: validating and trimming elements makes new ones and never changes it.
 * The checks of a text written as the service writes it run where `check` runs them.
 */
export async function verifySnapshot(text: string, expected: ExpectedSnapshot = {}, check: ReceivedChecker = checkOnThisThread): Promise<VerifyResult> {
  // Everything takes short turns: snapshots verified side by side then share the thread with
  // everything else instead of holding it all at once.
  await nextTurn();
  return (await verifiedInPieces(text, expected, check)) ?? (await verifiedWhole(text, expected, check));
}

// A snapshot as the service writes it: the envelope's members in canonical order around the content.
const CANONICAL_HEAD = /^\{"catalogId":"([A-Za-z0-9_-]{1,64})","checksum":"([0-9a-f]{64})","content":\{/;
const CANONICAL_TAIL = /,"schemaVersion":(0|-?[1-9][0-9]{0,14})\}$/;
// The longest head and tail that the two patterns match, with a 64-character catalog id and a
// schema version of 15 digits and a sign.
const ENVELOPE_HEAD_MAX = 169;
const ENVELOPE_TAIL_MAX = 34;

/** The envelope of a text written as the service writes it, read without parsing the text. */
function canonicalEnvelope(text: string): EnvelopeHead | undefined {
  const head = CANONICAL_HEAD.exec(text.slice(0, ENVELOPE_HEAD_MAX));
  const tail = CANONICAL_TAIL.exec(text.slice(-ENVELOPE_TAIL_MAX));
  if (!head || !tail) return undefined;
  return { catalogId: head[1]!, checksum: head[2]!, schemaVersion: Number(tail[1]) };
}

/**
 * The verification of a text whose envelope and content are written canonically, as the service
 * writes them: the scan that proves the content canonical (and so valid JSON) notes where its
 * elements lie, and they are parsed a few at a time instead of the whole text at once. Undefined
 * for any other text, and for one that the steps before the checksum refuse: reading it whole then
 * gives the same reason as ever.
 */
async function verifiedInPieces(text: string, expected: ExpectedSnapshot, check: ReceivedChecker): Promise<VerifyResult | undefined> {
  const envelope = canonicalEnvelope(text);
  if (!envelope || !SUPPORTED_SCHEMA_VERSIONS.includes(envelope.schemaVersion)) return undefined;
  if ((expected.catalogId && expected.catalogId !== envelope.catalogId) || (expected.checksum && expected.checksum !== envelope.checksum)) return undefined;
  const form = receivedForm(text, envelope);
  const checked = form && (await check(text, form));
  const lists = checked?.layout && contentLists(text, checked.layout);
  if (!checked || !lists) return undefined;
  const { checksum, plainRead } = checked;
  const content = contentWithoutLists(text, form, lists);
  const records = lists.find((list) => memberName(text, list) === 'records')!;
  // Records that the checks read already are read again only one by one, when asked for.
  for (const list of lists) {
    const name = memberName(text, list) as ContentList;
    if (list !== records || !plainRead) content[name] = await stepsInTurns(parsedElements(text, list.elements, name === 'nodes' ? nodeTextSharer() : undefined));
  }
  const read = await plainRead;
  if (read && read.recordIds === undefined) content.records = await stepsInTurns(parsedElements(text, records.elements));
  const info = catalogInfoSchema.safeParse(content);
  const accepted = info.success ? await stepsInTurns(acceptedContent({ ...envelope, content }, info.data, read?.nodesAsParsed)) : undefined;
  if ((await checksum) !== envelope.checksum) return fail('Snapshot content is corrupted');
  if (!accepted) return fail('Snapshot catalog name is missing');
  if (read?.recordIds !== undefined) accepted.records = new ReceivedRecords(text, records.elements, read.recordIds);
  return { ok: true, snapshot: accepted };
}

/** The verification of any text: parsed whole, then hashed and validated in turns. */
async function verifiedWhole(text: string, expected: ExpectedSnapshot, check: ReceivedChecker): Promise<VerifyResult> {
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
  const checksum = contentChecksum(text, envelope, check);
  const info = catalogInfoSchema.safeParse(envelope.content);
  const accepted = info.success ? await stepsInTurns(acceptedContent(envelope, info.data)) : undefined;
  if ((await checksum) !== envelope.checksum) return fail('Snapshot content is corrupted');
  if (!accepted) return fail('Snapshot catalog name is missing');
  return { ok: true, snapshot: accepted };
}

/** `nodesAsParsed`: the nodes are known to be accepted as they are, every one. */
function* acceptedContent(envelope: Snapshot, info: CatalogInfo, nodesAsParsed = false): Steps<VerifiedSnapshot> {
  const nodes = nodesAsParsed ? { elements: envelope.content.nodes as AnyNode[], dropped: 0 } : yield* acceptedNodes(envelope.content.nodes, nodeForm);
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
