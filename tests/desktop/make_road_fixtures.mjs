// Writes the fake service's answers for the main road test: two small catalogs with one text
// snippet each, as checksummed snapshots made by the page's own code, and a manifest naming both.
// Usage: node make_road_fixtures.mjs <fixtures folder>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadSnapshotText } from '../../ui/e2e/page-code.mjs';

const out = process.argv[2];

const catalogs = [
  { catalogId: 'greetings', name: 'Greetings', label: 'Road greeting', text: 'Hello from the main road' },
  { catalogId: 'parcels', name: 'Parcels', label: 'Parcel note', text: 'Your parcel left the depot' },
];

const snapshotText = await loadSnapshotText();
const entries = [];
for (const catalog of catalogs) {
  const content = {
    name: catalog.name,
    nodes: [{
      id: 'snippet', parentId: null, label: catalog.label, order: 1, kind: 'action',
      action: { type: 'insertText', text: catalog.text },
    }],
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
