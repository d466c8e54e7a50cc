// Writes the fake service's answers for the main road test: two small catalogs of text snippets,
// as checksummed snapshots made by the page's own code, and a manifest naming both.
// Usage: node make_road_fixtures.mjs <fixtures folder>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadSnapshotText } from '../../ui/e2e/page-code.mjs';

const out = process.argv[2];

const catalogs = [
  { catalogId: 'greetings', name: 'Greetings', snippets: [['insertText', 'Road greeting', 'Hello from the main road']] },
  {
    catalogId: 'parcels', name: 'Parcels',
    snippets: [['insertText', 'Parcel note', 'Your parcel left the depot'], ['copyText', 'Parcel number', 'PN-2026-0042']],
  },
];

const snapshotText = await loadSnapshotText();
const entries = [];
for (const catalog of catalogs) {
  const content = {
    name: catalog.name,
    nodes: catalog.snippets.map(([type, label, text], index) => ({
      id: `snippet-${index}`, parentId: null, label, order: index + 1, kind: 'action', action: { type, text },
    })),
  };
  const text = await snapshotText(content, catalog.catalogId);
  writeFileSync(join(out, `${catalog.catalogId}.snapshot.json`), text);
  entries.push({
    catalogId: catalog.catalogId, orgId: 'org-road', orgName: 'Road Org', name: catalog.name, version: 1,
    checksum: JSON.parse(text).checksum, schemaVersion: 1, accessUntil: null,
  });
}
const serverTime = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
const manifest = {
  serverTime, offlineGraceSeconds: 3600, account: { uid: 'u-road', email: 'road@example.test' }, catalogs: entries,
};
writeFileSync(join(out, 'manifest.json'), JSON.stringify(manifest));
