// Hand-written checks for the common forms of nodes and records, which large catalogs hold by the
// hundred thousand and the schema library validates slowly. They accept only what the schemas
// accept and give an element with the same members; anything less plain answers undefined, and the
// schemas decide. A received object that already holds exactly those members is kept as it is,
// rather than copied, so that a large catalog is not held in memory twice.
import { isDate, isDateTime } from './dates';
import { isAllowedLink } from './links';
import type { CatalogAction, CatalogInfo, CatalogNode, CatalogRecord, FieldValue, RecordVerification } from './schemas';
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

export function isPlainObject(value: unknown): value is Plain {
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
  if (isRecordInForm(element)) return element;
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
  if (isNodeInForm(element)) return element;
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

const INFO_MEMBERS = ['name', 'description', 'icon'];

/** The catalog's own members of a content when they are plain valid ones; else undefined, and the schema decides. */
export function plainInfo(content: unknown): CatalogInfo | undefined {
  if (!isPlainObject(content)) return undefined;
  const info = assemble<CatalogInfo>(content, INFO_MEMBERS, [
    trimmed(content['name'], 1, 120),
    optional(content, 'description', (value) => trimmed(value, 0, 1_000)),
    optional(content, 'icon', iconText),
  ]);
  return info === NOT_PLAIN ? undefined : info;
}

// Most received elements are already in their checked form: these checks say so without building
// anything, member by member. Each answers true only where the checks above give back the received
// element itself; any other element goes through them.

/** A text that trimming leaves as it is, of min to max characters. */
function isTrimmedText(value: unknown, min: number, max: number): boolean {
  return typeof value === 'string' && value.length >= min && trimText(value) === value && withinChars(value, max);
}

function isListOf(value: unknown, max: number, isElement: (element: unknown) => boolean): boolean {
  if (!Array.isArray(value) || value.length > max) return false;
  for (let i = 0; i < value.length; i++) if (!isElement(value[i])) return false;
  return true;
}

const isKeyword = (value: unknown) => isTrimmedText(value, 1, 100);

function isDateTimeText(value: unknown): boolean {
  return dateTime(value) !== NOT_PLAIN;
}

/** Counts the members of a plain object, or -1 when it is none. */
function memberCount(value: unknown): number {
  if (!isPlainObject(value)) return -1;
  let count = 0;
  for (const _name in value) count++;
  return count;
}

function isFieldValueInForm(value: unknown): boolean {
  const count = memberCount(value);
  if (count < 0) return false;
  const field = value as Plain;
  const member = field['value'];
  switch (field['type']) {
    case 'text':
      return count === 2 && typeof member === 'string' && withinChars(member, 10_000);
    case 'number':
      if (typeof member !== 'number' || !Number.isFinite(member)) return false;
      if (!('unit' in field)) return count === 2 && 'value' in field;
      return count === 3 && 'value' in field && isTrimmedText(field['unit'], 0, 20);
    case 'currency': {
      const { amount, currency } = field;
      return count === 3 && typeof amount === 'string' && DECIMAL.test(amount) && typeof currency === 'string' && CURRENCY_CODE.test(currency);
    }
    case 'boolean':
      return count === 2 && typeof member === 'boolean';
    case 'date':
      return count === 2 && typeof member === 'string' && isDate(member);
    case 'url':
      return count === 2 && typeof member === 'string' && isAllowedLink(member);
    case 'reference':
      return count === 2 && isIdentifier(field['recordId']);
    case 'document':
      return count === 2 && isIdentifier(field['documentId']);
    default:
      return false;
  }
}

function areFieldsInForm(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  let count = 0;
  for (const name in value) {
    if (++count > 100 || !FIELD_NAME.test(name) || !isFieldValueInForm(value[name])) return false;
  }
  return true;
}

function isVerificationInForm(value: unknown): boolean {
  if (!isPlainObject(value) || !VERIFICATION_STATUSES.includes(value['status'])) return false;
  for (const name in value) {
    if (name === 'note' ? !isTrimmedText(value[name], 0, 1_000) : name === 'checkedAt' ? !isDateTimeText(value[name]) : name !== 'status') return false;
  }
  return true;
}

function isActionInForm(value: unknown): boolean {
  if (memberCount(value) !== 2) return false;
  const action = value as Plain;
  const type = action['type'];
  if (type === 'insertText' || type === 'copyText') return templateText(action['text']) !== NOT_PLAIN;
  return type === 'openDocument' && isIdentifier(action['documentId']);
}

// A member in form counts 1 when its element needs it and 0 when it may be left out; -1 is a
// member out of form, or one the checked element would not hold.
const REQUIRED = 1;
const OPTIONAL = 0;
const OUT_OF_FORM = -1;

function counted(inForm: boolean, count: number): number {
  return inForm ? count : OUT_OF_FORM;
}

function recordMember(name: string, member: unknown): number {
  switch (name) {
    case 'id':
      return counted(isIdentifier(member), REQUIRED);
    case 'type':
      return counted(RECORD_TYPES.includes(member), REQUIRED);
    case 'title':
      return counted(isTrimmedText(member, 1, 300), REQUIRED);
    case 'fields':
      return counted(areFieldsInForm(member), REQUIRED);
    case 'verification':
      return counted(isVerificationInForm(member), REQUIRED);
    case 'fieldOrder':
      return counted(isListOf(member, 100, isFieldName), OPTIONAL);
    case 'effectiveAt':
    case 'expiresAt':
      return counted(isDateTimeText(member), OPTIONAL);
    case 'sourceIds':
      return counted(isListOf(member, 50, isIdentifier), OPTIONAL);
    default:
      return OUT_OF_FORM;
  }
}

// A folder's stray action is left out of its checked form, so a folder in form has none.
function nodeMember(name: string, member: unknown, isAction: boolean): number {
  switch (name) {
    case 'id':
      return counted(isIdentifier(member), REQUIRED);
    case 'parentId':
      return counted(member === null || isIdentifier(member), REQUIRED);
    case 'label':
      return counted(isTrimmedText(member, 1, 200), REQUIRED);
    case 'order':
      return counted(typeof member === 'number' && Number.isFinite(member), REQUIRED);
    case 'kind':
      return REQUIRED;
    case 'action':
      return counted(isAction && isActionInForm(member), REQUIRED);
    case 'description':
      return counted(isTrimmedText(member, 0, 2_000), OPTIONAL);
    case 'icon':
      return counted(isTrimmedText(member, 0, 16), OPTIONAL);
    case 'keywords':
      return counted(isListOf(member, 50, isKeyword), OPTIONAL);
    case 'recordId':
      return counted(isIdentifier(member), OPTIONAL);
    default:
      return OUT_OF_FORM;
  }
}

/** Whether plainRecord gives back the element itself. */
export function isRecordInForm(element: unknown): element is CatalogRecord {
  if (!isPlainObject(element)) return false;
  let required = 0;
  for (const name in element) {
    const count = recordMember(name, element[name]);
    if (count === OUT_OF_FORM) return false;
    required += count;
  }
  return required === 5;
}

/** Whether plainNode gives back the element itself. */
export function isNodeInForm(element: unknown): element is CatalogNode {
  if (!isPlainObject(element)) return false;
  const kind = element['kind'];
  if (kind !== 'folder' && kind !== 'action') return false;
  const isAction = kind === 'action';
  let required = 0;
  for (const name in element) {
    const count = nodeMember(name, element[name], isAction);
    if (count === OUT_OF_FORM) return false;
    required += count;
  }
  return required === (isAction ? 6 : 5);
}
