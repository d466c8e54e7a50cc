// Synthetic catalogs with realistic labels, keywords, folders and linked records.
import { canonicalJson } from '../src/app/catalog/canonical-json';
import { snapshotChecksum } from '../src/app/catalog/checksum';

const NOUNS = ['wrench', 'socket', 'screwdriver', 'pliers', 'hammer', 'drill bit', 'bolt', 'nut', 'washer', 'screw', 'hex key', 'multimeter', 'cable tie', 'gasket', 'bearing', 'filter', 'hose clamp', 'fuse', 'relay', 'valve', 'sensor', 'battery', 'glove', 'safety glasses', 'torch', 'saw blade', 'sandpaper', 'adhesive', 'sealant', 'o-ring'];
const ADJECTIVES = ['torque', 'stainless', 'insulated', 'metric', 'imperial', 'heavy duty', 'precision', 'magnetic', 'cordless', 'digital', 'galvanised', 'adjustable', 'ratcheting', 'compact', 'industrial'];
const MATERIALS = ['steel', 'brass', 'nylon', 'carbide', 'aluminium', 'titanium', 'rubber', 'ceramic'];
const SIZES = ['M4', 'M5', 'M6', 'M8', 'M10', 'M12', '10 mm', '13 mm', '1/4"', '3/8"', '1/2"', 'XL', 'small', 'large'];
const FOLDERS = ['Workshop', 'Electrical', 'Plumbing', 'Fasteners', 'Safety', 'Hand tools', 'Power tools', 'Consumables', 'Spare parts', 'Calibration', 'Hydraulics', 'Pneumatics'];

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  };
}

function pick<T>(next: () => number, list: readonly T[]): T {
  return list[Math.floor(next() * list.length)]!;
}

function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** Content of a catalog with the given number of records, one action item each. */
export function syntheticContent(recordCount: number, seed = 1): Record<string, unknown> {
  const next = random(seed);
  const nodes: unknown[] = [];
  const records: unknown[] = [];
  const folderCount = Math.max(1, Math.ceil(recordCount / 40));
  for (let f = 0; f < folderCount; f++) {
    const parentId = f < FOLDERS.length ? null : `f${Math.floor(next() * Math.min(f, FOLDERS.length * 4))}`;
    const label = f < FOLDERS.length ? FOLDERS[f]! : `${capitalise(pick(next, ADJECTIVES))} ${pick(next, NOUNS)}s ${f}`;
    nodes.push({ id: `f${f}`, parentId, label, order: f, kind: 'folder' });
  }
  for (let r = 0; r < recordCount; r++) {
    const noun = pick(next, NOUNS);
    const title = `${capitalise(pick(next, ADJECTIVES))} ${pick(next, MATERIALS)} ${noun} ${pick(next, SIZES)}`;
    const partNumber = `${noun.slice(0, 2).toUpperCase()}${1000 + r}-${pick(next, ['A', 'B', 'C'])}`;
    records.push({
      id: `r${r}`,
      type: 'part',
      title,
      fields: {
        partNumber: { type: 'text', value: partNumber },
        price: { type: 'currency', amount: (next() * 500).toFixed(2), currency: 'EUR' },
        weight: { type: 'number', value: Math.round(next() * 5000) / 100, unit: 'kg' },
        notes: { type: 'text', value: `Suitable for ${pick(next, FOLDERS).toLowerCase()} work; ${pick(next, ADJECTIVES)} ${pick(next, MATERIALS)} finish.` },
      },
      verification: { status: 'verified', checkedAt: '2025-01-01T00:00:00Z' },
    });
    nodes.push({
      id: `a${r}`,
      parentId: `f${Math.floor(next() * folderCount)}`,
      label: title,
      order: r,
      kind: 'action',
      keywords: [noun, pick(next, MATERIALS), partNumber.toLowerCase()],
      recordId: `r${r}`,
      action: { type: 'insertText', text: '{{title}} ({{partNumber}}) {{price}}' },
    });
  }
  return { name: 'Workshop supplies', description: 'Synthetic catalog', nodes, records, documents: [] };
}

export interface SyntheticSnapshot {
  /** Written as the service writes it: in canonical form. */
  text: string;
  /** The same snapshot with its members in another order, which must be written out again to be hashed. */
  unsortedText: string;
  checksum: string;
}

export async function syntheticSnapshot(recordCount: number, seed = 1, catalogId = 'workshop'): Promise<SyntheticSnapshot> {
  const content = syntheticContent(recordCount, seed);
  const checksum = await snapshotChecksum(1, catalogId, content);
  const snapshot = { schemaVersion: 1, catalogId, checksum, content };
  return { text: canonicalJson(snapshot), unsortedText: JSON.stringify(snapshot), checksum };
}

/** One- to three-word queries, some with typos. */
export const QUERIES = [
  'wrench', 'torqe wrench', 'stainless bolt m8', 'hex key', 'multimter', 'safty glasses', 'drill bit 10', 'calibraton',
  'cable tie', 'brass nut', 'insulated pliers', 'screwdrivr', 'wr1005', 'gasket', 'heavy duty hammer', 'o-ring rubber',
  'presicion socket', 'hose clamp', 'ss', 'cordless drill', 'magnetic torch', 'titanium screw m5', 'relay', 'filtr',
  'bearing steel', 'sealant', 'galvanised washer', 'fuse 10', 'adhesive', 'digital sensor',
];
