import '../catalog/zod-config';
import * as z from 'zod/mini';
import { dateTimeSchema, identifierSchema, manifestEntrySchema } from '../catalog/schemas';

export const INDEX_FILE = 'index.json';
export const USER_STATE_FILE = 'user-state.json';
export const SNAPSHOT_FILE_PREFIX = 'snapshot-';
export const MAX_USER_KEYS = 30;

export const indexEntrySchema = z.extend(manifestEntrySchema, { file: z.string() });

export const catalogIndexSchema = z.object({
  format: z.literal(1),
  uid: z.string(),
  lastContactServer: dateTimeSchema,
  lastContactLocal: z.number(),
  maxSeenLocal: z.number(),
  offlineGraceSeconds: z.number(),
  catalogs: z.array(indexEntrySchema),
  notices: z.optional(z.array(z.string())),
});

export const userStateSchema = z.object({
  uid: z.string(),
  pinned: z.array(z.string()).check(z.maxLength(MAX_USER_KEYS)),
  recent: z.array(z.string()).check(z.maxLength(MAX_USER_KEYS)),
  disabled: z.array(identifierSchema),
});

export type IndexEntry = z.infer<typeof indexEntrySchema>;
export type CatalogIndex = z.infer<typeof catalogIndexSchema>;
export type UserState = z.infer<typeof userStateSchema>;

export function emptyUserState(uid = ''): UserState {
  return { uid, pinned: [], recent: [], disabled: [] };
}

/** "snapshot-" + catalog id + "-" + the first 16 characters of the checksum + ".json". */
export function snapshotFileName(catalogId: string, checksum: string): string {
  return `${SNAPSHOT_FILE_PREFIX}${catalogId}-${checksum.slice(0, 16)}.json`;
}

/** The value of a JSON text, or null when the text is missing, empty, not JSON or of the wrong shape. */
export function parseJsonAs<T>(text: string | null, schema: z.ZodMiniType<T>): T | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const parsed = schema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

/** Cache files are compact JSON with members in their declared order. */
export function cacheText(value: CatalogIndex | UserState): string {
  return JSON.stringify(value);
}
