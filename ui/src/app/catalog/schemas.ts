import './zod-config';
import * as z from 'zod/mini';
import { isDate, isDateTime } from './dates';
import { DOCUMENT_MEDIA_TYPES, sanitizeFileName } from './file-names';
import { isAllowedLink, isLinkOrTemplate } from './links';
import { codePointLength, trimText } from './text';

// Limits count code points; a rule that counts UTF-16 code units says so.

function maxChars(max: number, message?: string) {
  return z.refine<string>((s) => codePointLength(s) <= max, message);
}

/** Text of at most max characters, kept as it stands. */
function plainText(max: number) {
  return z.string().check(maxChars(max));
}

/** Trimmed text of min to max characters; min is 0 or 1. */
function trimmedText(min: number, max: number, messages: { empty?: string; long?: string } = {}) {
  const trimmed = z.string().check(z.overwrite(trimText));
  const bounded = min > 0 ? trimmed.check(z.refine((s) => s.length > 0, messages.empty)) : trimmed;
  return bounded.check(maxChars(max, messages.long));
}

const MAX_SAFE = Number.MAX_SAFE_INTEGER;

export const integerSchema = z.number().check(z.int(), z.gte(-MAX_SAFE), z.lte(MAX_SAFE));
export const identifierSchema = z
  .string()
  .check(z.regex(/^[A-Za-z0-9_-]{1,64}$/, 'Must be 1–64 letters, digits, "_" or "-"'));
export const dateTimeSchema = z.string().check(z.refine(isDateTime));
export const dateSchema = z.string().check(z.refine(isDate));
export const linkSchema = z.string().check(z.refine(isAllowedLink, 'Must be an http, https, mailto or tel URL'));
const FIELD_NAME = /^[A-Za-z][A-Za-z0-9_]{0,39}$/;
const FIELD_NAME_MESSAGE = 'Field names start with a letter and use letters, digits or "_"';
export const fieldNameSchema = z.string().check(z.regex(FIELD_NAME, FIELD_NAME_MESSAGE));
export const decimalSchema = z
  .string()
  .check(z.regex(/^-?\d{1,12}(?:\.\d{1,6})?$/, 'Must be a decimal number such as 12.50'));
export const currencyCodeSchema = z
  .string()
  .check(z.regex(/^[A-Z]{3}$/, 'Must be a three-letter ISO 4217 code such as USD'));
export const checksumSchema = z.string().check(z.regex(/^[0-9a-f]{64}$/));
export const templateTextSchema = z
  .string()
  .check(z.minLength(1, 'Text is required'), maxChars(20_000, 'Text is limited to 20,000 characters'));
export const labelSchema = trimmedText(1, 200, { empty: 'Label is required' });
export const keywordsSchema = z.array(trimmedText(1, 100)).check(z.maxLength(50));

export const fieldValueSchema = z.discriminatedUnion('type', [
  z.object({ type: z.literal('text'), value: plainText(10_000) }),
  z.object({ type: z.literal('number'), value: z.number(), unit: z.optional(trimmedText(0, 20)) }),
  z.object({ type: z.literal('currency'), amount: decimalSchema, currency: currencyCodeSchema }),
  z.object({ type: z.literal('boolean'), value: z.boolean() }),
  z.object({ type: z.literal('date'), value: dateSchema }),
  z.object({ type: z.literal('url'), value: linkSchema }),
  z.object({ type: z.literal('reference'), recordId: identifierSchema }),
  z.object({ type: z.literal('document'), documentId: identifierSchema }),
]);

const tableSchema = z
  .object({
    format: z.literal('table'),
    columns: z.array(trimmedText(1, 200)).check(z.minLength(1), z.maxLength(20)),
    rows: z.array(z.array(plainText(2_000))).check(z.maxLength(500)),
  })
  .check(
    z.refine((table) => table.rows.every((row) => row.length === table.columns.length), {
      message: 'Every table row needs one cell per column',
      path: ['rows'],
    }),
  );

export const dialogContentSchema = z.discriminatedUnion('format', [
  z.object({ format: z.literal('text'), text: templateTextSchema }),
  z.object({
    format: z.literal('keyValue'),
    pairs: z
      .array(z.object({ key: trimmedText(1, 200), value: plainText(2_000) }))
      .check(z.minLength(1), z.maxLength(100)),
  }),
  tableSchema,
  z.object({ format: z.literal('record') }),
]);

/** The action types this version knows, in their documented order. */
export const KNOWN_ACTION_TYPES = [
  'insertText',
  'copyText',
  'openUrl',
  'showDialog',
  'openDocument',
  'resolveValue',
] as const;

const linkOrTemplateSchema = trimmedText(1, 2048).check(
  z.refine(isLinkOrTemplate, 'Links must start with https://, http://, mailto: or tel:'),
);

export const catalogActionSchema = z.discriminatedUnion('type', [
  z.object({ type: z.literal('insertText'), text: templateTextSchema }),
  z.object({ type: z.literal('copyText'), text: templateTextSchema }),
  z.object({ type: z.literal('openUrl'), url: linkOrTemplateSchema }),
  z.object({ type: z.literal('showDialog'), title: z.optional(trimmedText(0, 200)), content: dialogContentSchema }),
  z.object({ type: z.literal('openDocument'), documentId: identifierSchema }),
  z.object({
    type: z.literal('resolveValue'),
    template: templateTextSchema,
    then: z.enum(['insert', 'copy', 'show']),
  }),
]);

const nodeMembers = {
  id: identifierSchema,
  parentId: z.nullable(identifierSchema),
  label: labelSchema,
  order: z.number(),
  description: z.optional(trimmedText(0, 2_000)),
  icon: z.optional(trimmedText(0, 16)),
  keywords: z.optional(keywordsSchema),
  recordId: z.optional(identifierSchema),
};

export const catalogNodeSchema = z.discriminatedUnion('kind', [
  z.object({ ...nodeMembers, kind: z.literal('folder') }),
  z.object({ ...nodeMembers, kind: z.literal('action'), action: catalogActionSchema }),
]);

/** The least an action node must hold to be kept when its action type is unknown. */
export const minimalActionNodeSchema = z.object({
  id: identifierSchema,
  parentId: z.nullable(identifierSchema),
  label: z.string().check(z.refine((s) => s.length > 0 && codePointLength(s) <= 200)),
  order: z.number(),
  kind: z.literal('action'),
  action: z.object({ type: z.string().check(z.refine((s) => s.length > 0 && codePointLength(s) <= 64)) }),
});

export const recordVerificationSchema = z.object({
  status: z.enum(['unverified', 'verified', 'flagged']),
  note: z.optional(trimmedText(0, 1_000)),
  checkedAt: z.optional(dateTimeSchema),
});

// The names are checked on the raw object: the record schema alone skips an own "__proto__" member.
const fieldsSchema = z.pipe(
  z
    .custom<Record<string, unknown>>((raw) => typeof raw === 'object' && raw !== null && !Array.isArray(raw))
    .check(
      z.refine((raw) => Object.keys(raw).every((name) => FIELD_NAME.test(name)), FIELD_NAME_MESSAGE),
      z.refine((raw) => Object.keys(raw).length <= 100, 'A record can have at most 100 fields'),
    ),
  z.record(fieldNameSchema, fieldValueSchema),
);

export const catalogRecordSchema = z.object({
  id: identifierSchema,
  type: z.enum(['item', 'part', 'equipment', 'price', 'accessory', 'specification', 'note']),
  title: trimmedText(1, 300, { empty: 'Title is required', long: 'Title is required' }),
  fields: fieldsSchema,
  fieldOrder: z.optional(z.array(fieldNameSchema).check(z.maxLength(100))),
  effectiveAt: z.optional(dateTimeSchema),
  expiresAt: z.optional(dateTimeSchema),
  verification: recordVerificationSchema,
  sourceIds: z.optional(z.array(identifierSchema).check(z.maxLength(50))),
});

export const catalogDocumentSchema = z.object({
  id: identifierSchema,
  name: labelSchema,
  fileName: z
    .string()
    .check(
      z.refine(
        (name) => codePointLength(name) >= 1 && codePointLength(name) <= 120 && sanitizeFileName(name) === name,
        'Unsupported or unsafe file name',
      ),
    ),
  contentType: z.string().check(z.refine((type) => DOCUMENT_MEDIA_TYPES.includes(type), 'Unsupported file type')),
  size: z.number().check(z.int(), z.gte(0), z.lte(52_428_800)),
  sha256: checksumSchema,
});

export const catalogInfoSchema = z.object({
  name: trimmedText(1, 120, { empty: 'Name is required', long: 'Name is required' }),
  description: z.optional(trimmedText(0, 1_000)),
  icon: z.optional(trimmedText(0, 16)),
});

export const manifestEntrySchema = z.object({
  catalogId: identifierSchema,
  orgId: identifierSchema,
  orgName: z.string(),
  name: z.string(),
  icon: z.optional(z.string()),
  version: integerSchema.check(z.gte(1)),
  checksum: checksumSchema,
  schemaVersion: integerSchema,
  accessUntil: z.nullable(dateTimeSchema),
});

export const manifestSchema = z.object({
  serverTime: dateTimeSchema,
  offlineGraceSeconds: integerSchema.check(z.gte(0)),
  account: z.object({ uid: z.string(), email: z.string() }),
  catalogs: z.array(manifestEntrySchema),
  notices: z.optional(z.array(plainText(300)).check(z.maxLength(20))),
});

/** The outer shape of a snapshot; content members beyond the three lists stay as they are. */
export const snapshotEnvelopeSchema = z.object({
  schemaVersion: integerSchema,
  catalogId: identifierSchema,
  checksum: checksumSchema,
  content: z.looseObject({
    nodes: z.array(z.unknown()),
    records: z.array(z.unknown()),
    documents: z.array(z.unknown()),
  }),
});

export type FieldValue = z.infer<typeof fieldValueSchema>;
export type DialogContent = z.infer<typeof dialogContentSchema>;
export type CatalogAction = z.infer<typeof catalogActionSchema>;
export type ActionType = (typeof KNOWN_ACTION_TYPES)[number];
export type CatalogNode = z.infer<typeof catalogNodeSchema>;
export type CatalogRecord = z.infer<typeof catalogRecordSchema>;
export type RecordVerification = z.infer<typeof recordVerificationSchema>;
export type CatalogDocument = z.infer<typeof catalogDocumentSchema>;
export type CatalogInfo = z.infer<typeof catalogInfoSchema>;
export type Manifest = z.infer<typeof manifestSchema>;
export type ManifestEntry = z.infer<typeof manifestEntrySchema>;

export interface UnsupportedNode {
  kind: 'unsupported';
  id: string;
  parentId: string | null;
  label: string;
  order: number;
  actionType: string;
}

export type AnyNode = CatalogNode | UnsupportedNode;
