import type { z } from 'zod/mini';

/** Reads an event payload; a malformed one is logged and yields null, so the event is ignored. */
export function readPayload<T>(schema: z.ZodMiniType<T>, event: string, payload: unknown): T | null {
  const parsed = schema.safeParse(payload);
  if (parsed.success) return parsed.data;
  console.warn(`Ignored a malformed "${event}" payload.`, parsed.error.issues);
  return null;
}
