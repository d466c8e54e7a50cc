// Builders for tests: small valid elements that a test overrides where it matters.
import { canonicalJson } from './canonical-json';
import { snapshotChecksum } from './checksum';
import { CatalogDocument, CatalogNode, CatalogRecord, FieldValue } from './schemas';

export function folder(id: string, parentId: string | null = null, extra: Partial<CatalogNode> = {}): CatalogNode {
  return { id, parentId, label: id, order: 0, kind: 'folder', ...extra } as CatalogNode;
}

export function insertNode(id: string, text: string, extra: Record<string, unknown> = {}): CatalogNode {
  return { id, parentId: null, label: id, order: 0, kind: 'action', action: { type: 'insertText', text }, ...extra } as CatalogNode;
}

export function record(id: string, fields: Record<string, FieldValue> = {}, extra: Partial<CatalogRecord> = {}): CatalogRecord {
  return { id, type: 'item', title: id, fields, verification: { status: 'verified' }, ...extra };
}

export function documentOf(id: string, extra: Partial<CatalogDocument> = {}): CatalogDocument {
  return { id, name: id, fileName: `${id}.pdf`, contentType: 'application/pdf', size: 10, sha256: 'a'.repeat(64), ...extra };
}

/** A snapshot text whose checksum is right for its content, in canonical form as the service writes it. */
export async function snapshotText(content: Record<string, unknown>, catalogId = 'tools', schemaVersion = 1): Promise<string> {
  const full = { name: 'Tools', nodes: [], records: [], documents: [], ...content };
  const checksum = await snapshotChecksum(schemaVersion, catalogId, full);
  return canonicalJson({ schemaVersion, catalogId, checksum, content: full });
}
