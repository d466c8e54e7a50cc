import './zod-config';
import * as z from 'zod';
import { isDate, isDateTime } from './dates';
import { DOCUMENT_MEDIA_TYPES, sanitizeFileName } from './file-names';
import { isAllowedLink, isLinkOrTemplate } from './links';
import { codePointLength, trimText } from './text';

// Limits count code points; a rule that counts UTF-16 code units says so.

function maxChars(max: number, message?: string) {
  return (schema: z.ZodString) => schema.refine((s) => codePointLength(s) <= max, message);
}

/** Text of at most max characters, kept as it stands. */
function plainText(max: number) {
  return maxChars(max)(z.string());
}

/** Trimmed text of min to max characters; min is 0 or 1. */
function trimmedText(min: number, max: number, messages: { empty?: string; long?: string } = {}) {
  const trimmed = z.string().overwrite(trimText);
  const bounded = min > 0 ? trimmed.refine((s) => s.length > 0, messages.empty) : trimmed;
  return maxChars(max, messages.long)(bounded);
}

const MAX_SAFE = Number.MAX_SAFE_INTEGER;

export const integerSchema = z.number().int().min(-MAX_SAFE).max(MAX_SAFE);
export const identifierSchema = z
  .string()
  .regex(/^[A-Za-z0-9_-]{1,64}$/, 'Must be 1–64 letters, digits, "_" or "-"');
export const dateTimeSchema = z.string().refine(isDateTime);
export const dateSchema = z.string().refine(isDate);
export const linkSchema = z.string().refine(isAllowedLink, 'Must be an http, https, mailto or tel URL');
const FIELD_NAME = /^[A-Za-z][A-Za-z0-9_]{0,39}$/;
const FIELD_NAME_MESSAGE = 'Field names start with a letter and use letters, digits or "_"';
export const fieldNameSchema = z.string().regex(FIELD_NAME, FIELD_NAME_MESSAGE);
export const decimalSchema = z.string().regex(/^-?\d{1,12}(?:\.\d{1,6})?$/, 'Must be a decimal number such as 12.50');
export const currencyCodeSchema = z
  .string()
  .regex(/^[A-Z]{3}$/, 'Must be a three-letter ISO 4217 code such as USD');
export const checksumSchema = z.string().regex(/^[0-9a-f]{64}$/);
export const templateTextSchema = maxChars(20_000, 'Text is limited to 20,000 characters')(
  z.string().min(1, 'Text is required'),
);
export const labelSchema = trimmedText(1, 200, { empty: 'Label is required' });
export const keywordsSchema = z.array(trimmedText(1, 100)).max(50);

export const fieldValueSchema = z.discriminatedUnion('type', [
  z.object({ type: z.literal('text'), value: plainText(10_000) }),
  z.object({ type: z.literal('number'), value: z.number(), unit: trimmedText(0, 20).optional() }),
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
    columns: z.array(trimmedText(1, 200)).min(1).max(20),
    rows: z.array(z.array(plainText(2_000))).max(500),
  })
  .refine((table) => table.rows.every((row) => row.length === table.columns.length), {
    message: 'Every table row needs one cell per column',
    path: ['rows'],
  });

export const dialogContentSchema = z.discriminatedUnion('format', [
  z.object({ format: z.literal('text'), text: templateTextSchema }),
  z.object({
    format: z.literal('keyValue'),
    pairs: z.array(z.object({ key: trimmedText(1, 200), value: plainText(2_000) })).min(1).max(100),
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

const linkOrTemplateSchema = trimmedText(1, 2048).refine(
  isLinkOrTemplate,
  'Links must start with https://, http://, mailto: or tel:',
);

export const catalogActionSchema = z.discriminatedUnion('type', [
  z.object({ type: z.literal('insertText'), text: templateTextSchema }),
  z.object({ type: z.literal('copyText'), text: templateTextSchema }),
  z.object({ type: z.literal('openUrl'), url: linkOrTemplateSchema }),
  z.object({ type: z.literal('showDialog'), title: trimmedText(0, 200).optional(), content: dialogContentSchema }),
  z.object({ type: z.literal('openDocument'), documentId: identifierSchema }),
  z.object({
    type: z.literal('resolveValue'),
    template: templateTextSchema,
    then: z.enum(['insert', 'copy', 'show']),
  }),
]);

const nodeMembers = {
  id: identifierSchema,
  parentId: identifierSchema.nullable(),
  label: labelSchema,
  order: z.number(),
  description: trimmedText(0, 2_000).optional(),
  icon: trimmedText(0, 16).optional(),
  keywords: keywordsSchema.optional(),
  recordId: identifierSchema.optional(),
};

export const catalogNodeSchema = z.discriminatedUnion('kind', [
  z.object({ ...nodeMembers, kind: z.literal('folder') }),
  z.object({ ...nodeMembers, kind: z.literal('action'), action: catalogActionSchema }),
]);

/** The least an action node must hold to be kept when its action type is unknown. */
export const minimalActionNodeSchema = z.object({
  id: identifierSchema,
  parentId: identifierSchema.nullable(),
  label: z.string().refine((s) => s.length > 0 && codePointLength(s) <= 200),
  order: z.number(),
  kind: z.literal('action'),
  action: z.object({ type: z.string().refine((s) => s.length > 0 && codePointLength(s) <= 64) }),
});

export const recordVerificationSchema = z.object({
  status: z.enum(['unverified', 'verified', 'flagged']),
  note: trimmedText(0, 1_000).optional(),
  checkedAt: dateTimeSchema.optional(),
});

// The names are checked on the raw object: the record schema alone skips an own "__proto__" member.
const fieldsSchema = z
  .custom<Record<string, unknown>>((raw) => typeof raw === 'object' && raw !== null && !Array.isArray(raw))
  .refine((raw) => Object.keys(raw).every((name) => FIELD_NAME.test(name)), FIELD_NAME_MESSAGE)
  .refine((raw) => Object.keys(raw).length <= 100, 'A record can have at most 100 fields')
  .pipe(z.record(fieldNameSchema, fieldValueSchema));

export const catalogRecordSchema = z.object({
  id: identifierSchema,
  type: z.enum(['item', 'part', 'equipment', 'price', 'accessory', 'specification', 'note']),
  title: trimmedText(1, 300, { empty: 'Title is required', long: 'Title is required' }),
  fields: fieldsSchema,
  fieldOrder: z.array(fieldNameSchema).max(100).optional(),
  effectiveAt: dateTimeSchema.optional(),
  expiresAt: dateTimeSchema.optional(),
  verification: recordVerificationSchema,
  sourceIds: z.array(identifierSchema).max(50).optional(),
});

export const catalogDocumentSchema = z.object({
  id: identifierSchema,
  name: labelSchema,
  fileName: z
    .string()
    .refine(
      (name) => codePointLength(name) >= 1 && codePointLength(name) <= 120 && sanitizeFileName(name) === name,
      'Unsupported or unsafe file name',
    ),
  contentType: z.string().refine((type) => DOCUMENT_MEDIA_TYPES.includes(type), 'Unsupported file type'),
  size: z.number().int().min(0).max(52_428_800),
  sha256: checksumSchema,
});

export const catalogInfoSchema = z.object({
  name: trimmedText(1, 120, { empty: 'Name is required', long: 'Name is required' }),
  description: trimmedText(0, 1_000).optional(),
  icon: trimmedText(0, 16).optional(),
});

export const manifestEntrySchema = z.object({
  catalogId: identifierSchema,
  orgId: identifierSchema,
  orgName: z.string(),
  name: z.string(),
  icon: z.string().optional(),
  version: integerSchema.min(1),
  checksum: checksumSchema,
  schemaVersion: integerSchema,
  accessUntil: dateTimeSchema.nullable(),
});

export const manifestSchema = z.object({
  serverTime: dateTimeSchema,
  offlineGraceSeconds: integerSchema.min(0),
  account: z.object({ uid: z.string(), email: z.string() }),
  catalogs: z.array(manifestEntrySchema),
  notices: z.array(plainText(300)).max(20).optional(),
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
