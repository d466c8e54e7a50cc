import '../catalog/zod-config';
import * as z from 'zod/mini';
import { catalogRecordSchema, dateTimeSchema, integerSchema, type CatalogRecord } from '../catalog/schemas';
import { errorText, isCommandError } from '../shell/bridge';
import type { ApiResponse } from '../shell/types';
import { parseJsonAs } from './cache-files';

export const UNEXPECTED_RESPONSE = 'The server sent an unexpected response.';
export const RESOLVE_UNREACHABLE =
  'Couldn’t reach the server to get the current value. Check your connection and try again.';
export const RESOLVE_SIGNED_OUT = 'This computer was signed out. Sign in again from Settings.';
export const RESOLVE_GONE = 'This information is no longer available to you.';

const resolveAnswerSchema = z.object({
  record: catalogRecordSchema,
  version: integerSchema,
  resolvedAt: dateTimeSchema,
});

/** A resolve failure; its message is the sentence the user sees. */
export class ResolveError extends Error {
  override readonly name = 'ResolveError';
}

export function resolveTransportError(error: unknown): ResolveError {
  const network = isCommandError(error) && error.code === 'network';
  return new ResolveError(network ? RESOLVE_UNREACHABLE : errorText(error));
}

/** The record of a resolve answer other than 401, or the error that says why there is none. */
export function resolvedRecord(answer: ApiResponse, recordId: string): CatalogRecord {
  if (answer.status === 403 || answer.status === 404) throw new ResolveError(RESOLVE_GONE);
  if (answer.status !== 200) throw new ResolveError(`The current value could not be loaded (${answer.status}).`);
  const parsed = parseJsonAs(answer.body, resolveAnswerSchema);
  if (!parsed || parsed.record.id !== recordId) throw new ResolveError(UNEXPECTED_RESPONSE);
  return parsed.record;
}
