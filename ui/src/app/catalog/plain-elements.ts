// Hand-written checks for the common forms of nodes and records, which large catalogs hold by the
// hundred thousand and the schema library validates slowly. They accept only what the schemas
// accept and give an element with the same members; anything less plain answers undefined, and the
// schemas decide. A received object that already holds exactly those members is kept as it is,
// rather than copied, so that a large catalog is not held in memory twice.
import { isDate, isDateTime } from './dates';
import { isAllowedLink } from './links';
import { CatalogAction, CatalogNode, CatalogRecord, FieldValue, RecordVerification } from './schemas';
import { codePointLength, trimText } from './text';

type Plain = Record<string, unknown>;

const IDENTIFIER = /^[A-Za-z0-9_-]{1,64}$/;
const FIELD_NAME = /^[A-Za-z][A-Za-z0-9_]{0,39}$/;
const DECIMAL = /^-?\d{1,12}(?:\.\d{1,6})?$/;
const CURRENCY_CODE = /^[A-Z]{3}$/;
const RECORD_TYPES: readonly unknown[] = ['item', 'part', 'equipment', 'price', 'accessory', 'specification', 'note'];
const VERIFICATION_STATUSES: readonly unknown[] = ['unverified', 'verified', 'flagged'];

/** Marks a value the fast path does not take. */
const NOT_PLAIN = Symbol('not plain');
type Checked<T> = T | typeof NOT_PLAIN;

function isPlainObject(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && Object.getPrototypeOf(value) === Object.prototype;
}

function withinChars(text: string, max: number): boolean {
  // A text never has more code points than code units.
  return text.length <= max || codePointLength(text) <= max;
}

function isIdentifier(value: unknown): value is string {
  return typeof value === 'string' && IDENTIFIER.test(value);
}

function isFieldName(value: unknown): value is string {
  return typeof value === 'string' && FIELD_NAME.test(value);
}

function trimmed(value: unknown, min: number, max: number): Checked<string> {
  if (typeof value !== 'string') return NOT_PLAIN;
  const text = trimText(value);
  return text.length >= min && withinChars(text, max) ? text : NOT_PLAIN;
}

/** An optional member: absent gives undefined; present, the check decides. */
function optional<T>(object: Plain, name: string, check: (value: unknown) => Checked<T>): Checked<T | undefined> {
  if (!(name in object)) return undefined;
  return object[name] === undefined ? NOT_PLAIN : check(object[name]);
}

/** The received object when its members are exactly the built one's, with the same values; else the built one. */
function asReceived<T extends object>(received: Plain, built: T): T {
  let receivedCount = 0;
  for (const name in received) {
    if ((built as Plain)[name] !== received[name]) return built;
    receivedCount++;
  }
  let builtCount = 0;
  for (const _name in built) builtCount++;
  return receivedCount === builtCount ? (received as T) : built;
}

function listOf<T>(value: unknown, max: number, check: (element: unknown) => Checked<T>): Checked<T[]> {
  if (!Array.isArray(value) || value.length > max) return NOT_PLAIN;
  const list: T[] = [];
  let unchanged = true;
  for (const element of value) {
    const checked = check(element);
    if (checked === NOT_PLAIN) return NOT_PLAIN;
    unchanged &&= checked === element;
    list.push(checked);
  }
  return unchanged ? (value as T[]) : list;
}

function identifier(value: unknown): Checked<string> {
  return isIdentifier(value) ? value : NOT_PLAIN;
}

function fieldName(value: unknown): Checked<string> {
  return isFieldName(value) ? value : NOT_PLAIN;
}

// Catalogs stamp many records with one check time: the last valid date-time is not parsed again.
let lastDateTime: string | undefined;

function dateTime(value: unknown): Checked<string> {
  if (typeof value === 'string' && value === lastDateTime) return value;
  if (typeof value !== 'string' || !isDateTime(value)) return NOT_PLAIN;
  lastDateTime = value;
  return value;
}

const unitText = (value: unknown) => trimmed(value, 0, 20);
const noteText = (value: unknown) => trimmed(value, 0, 1_000);
const descriptionText = (value: unknown) => trimmed(value, 0, 2_000);
const iconText = (value: unknown) => trimmed(value, 0, 16);
const keyword = (value: unknown) => trimmed(value, 1, 100);
const keywords = (value: unknown) => listOf(value, 50, keyword);
const fieldOrder = (value: unknown) => listOf(value, 100, fieldName);
const sourceIds = (value: unknown) => listOf(value, 50, identifier);

// Member names in the schemas' order, which the built elements keep.
const NUMBER_MEMBERS = ['type', 'value', 'unit'];
const VERIFICATION_MEMBERS = ['status', 'note', 'checkedAt'];
const RECORD_MEMBERS = ['id', 'type', 'title', 'fields', 'fieldOrder', 'effectiveAt', 'expiresAt', 'verification', 'sourceIds'];
const TEXT_ACTION_MEMBERS = ['type', 'text'];
const DOCUMENT_ACTION_MEMBERS = ['type', 'documentId'];
const NODE_MEMBERS = ['id', 'parentId', 'label', 'order', 'description', 'icon', 'keywords', 'recordId', 'kind', 'action'];

/** The members, in the schema's order, when all passed their checks; absent optional ones are left out. */
function assemble<T extends object>(received: Plain, names: readonly string[], values: readonly unknown[]): Checked<T> {
  if (values.includes(NOT_PLAIN)) return NOT_PLAIN;
  const element: Plain = {};
  for (let i = 0; i < names.length; i++) if (values[i] !== undefined) element[names[i]!] = values[i];
  return asReceived(received, element as T);
}

function fieldValue(value: unknown): Checked<FieldValue> {
  if (!isPlainObject(value)) return NOT_PLAIN;
  const built = builtFieldValue(value);
  return built === NOT_PLAIN ? NOT_PLAIN : asReceived(value, built);
}

function builtFieldValue(value: Plain): Checked<FieldValue> {
  const member = value['value'];
  switch (value['type']) {
    case 'text':
      return typeof member === 'string' && withinChars(member, 10_000) ? { type: 'text', value: member } : NOT_PLAIN;
    case 'number':
      if (typeof member !== 'number' || !Number.isFinite(member)) return NOT_PLAIN;
      return assemble(value, NUMBER_MEMBERS, ['number', member, optional(value, 'unit', unitText)]);
    case 'currency': {
      const { amount, currency } = value;
      if (typeof amount !== 'string' || !DECIMAL.test(amount)) return NOT_PLAIN;
      return typeof currency === 'string' && CURRENCY_CODE.test(currency) ? { type: 'currency', amount, currency } : NOT_PLAIN;
    }
    case 'boolean':
      return typeof member === 'boolean' ? { type: 'boolean', value: member } : NOT_PLAIN;
    case 'date':
      return typeof member === 'string' && isDate(member) ? { type: 'date', value: member } : NOT_PLAIN;
    case 'url':
      return typeof member === 'string' && isAllowedLink(member) ? { type: 'url', value: member } : NOT_PLAIN;
    case 'reference':
      return isIdentifier(value['recordId']) ? { type: 'reference', recordId: value['recordId'] } : NOT_PLAIN;
    case 'document':
      return isIdentifier(value['documentId']) ? { type: 'document', documentId: value['documentId'] } : NOT_PLAIN;
    default:
      return NOT_PLAIN;
  }
}

function fields(value: unknown): Checked<Record<string, FieldValue>> {
  if (!isPlainObject(value)) return NOT_PLAIN;
  const names = Object.keys(value);
  if (names.length > 100) return NOT_PLAIN;
  const checked: Record<string, FieldValue> = {};
  for (const name of names) {
    const field = FIELD_NAME.test(name) ? fieldValue(value[name]) : NOT_PLAIN;
    if (field === NOT_PLAIN) return NOT_PLAIN;
    checked[name] = field;
  }
  return asReceived(value, checked);
}

function verification(value: unknown): Checked<RecordVerification> {
  if (!isPlainObject(value) || !VERIFICATION_STATUSES.includes(value['status'])) return NOT_PLAIN;
  return assemble(value, VERIFICATION_MEMBERS, [value['status'], optional(value, 'note', noteText), optional(value, 'checkedAt', dateTime)]);
}

/** The validated record when the element is a plain valid one; undefined leaves it to the schema. */
export function plainRecord(element: unknown): CatalogRecord | undefined {
  if (!isPlainObject(element) || !isIdentifier(element['id']) || !RECORD_TYPES.includes(element['type'])) return undefined;
  const record = assemble<CatalogRecord>(element, RECORD_MEMBERS, [
    element['id'],
    element['type'],
    trimmed(element['title'], 1, 300),
    fields(element['fields']),
    optional(element, 'fieldOrder', fieldOrder),
    optional(element, 'effectiveAt', dateTime),
    optional(element, 'expiresAt', dateTime),
    verification(element['verification']),
    optional(element, 'sourceIds', sourceIds),
  ]);
  return record === NOT_PLAIN ? undefined : record;
}

function templateText(value: unknown): Checked<string> {
  return typeof value === 'string' && value.length > 0 && withinChars(value, 20_000) ? value : NOT_PLAIN;
}

/** The text actions and "openDocument"; the rarer action types are left to the schema. */
function action(value: unknown): Checked<CatalogAction> {
  if (!isPlainObject(value)) return NOT_PLAIN;
  const type = value['type'];
  if (type === 'insertText' || type === 'copyText') return assemble(value, TEXT_ACTION_MEMBERS, [type, templateText(value['text'])]);
  if (type === 'openDocument') return assemble(value, DOCUMENT_ACTION_MEMBERS, [type, identifier(value['documentId'])]);
  return NOT_PLAIN;
}

/** The validated node when the element is a plain valid folder or common action; else undefined. */
export function plainNode(element: unknown): CatalogNode | undefined {
  if (!isPlainObject(element)) return undefined;
  const kind = element['kind'];
  if (kind !== 'folder' && kind !== 'action') return undefined;
  const parentId = element['parentId'];
  const order = element['order'];
  const node = assemble<CatalogNode>(element, NODE_MEMBERS, [
    identifier(element['id']),
    parentId === null || isIdentifier(parentId) ? parentId : NOT_PLAIN,
    trimmed(element['label'], 1, 200),
    typeof order === 'number' && Number.isFinite(order) ? order : NOT_PLAIN,
    optional(element, 'description', descriptionText),
    optional(element, 'icon', iconText),
    optional(element, 'keywords', keywords),
    optional(element, 'recordId', identifier),
    kind,
    kind === 'action' ? action(element['action']) : undefined,
  ]);
  return node === NOT_PLAIN ? undefined : node;
}
