// The browser preview's fictional organisations and catalogs. Every name is made up and says so.
import { sha256HexOfBytes } from '../catalog/checksum';
import type { CatalogAction, CatalogDocument, CatalogInfo, CatalogNode, CatalogRecord, FieldValue } from '../catalog/schemas';
import { demoPdf } from './demo-pdf';

/** The page's own development server (`ng serve`), where every demo address points. */
export const DEMO_ORIGIN = 'http://localhost:4200';
export const DEMO_ACCOUNT = { uid: 'demo-user', email: 'sam.demo@kivo-demo.example' } as const;
export const DEMO_DEVICE_ID = 'demo-device';
export const DEMO_PAIRING_ID = 'demo-pairing';
export const DEMO_USER_CODE = 'DEMO-4200';

export interface DemoOrganisation {
  orgId: string;
  name: string;
}

export interface DemoCatalog {
  catalogId: string;
  orgId: string;
  info: CatalogInfo;
  nodes: CatalogNode[];
  records: CatalogRecord[];
  documents: CatalogDocument[];
}

export interface DemoData {
  organisations: DemoOrganisation[];
  catalogs: DemoCatalog[];
}

type NodeExtra = Pick<CatalogNode, 'description' | 'icon' | 'keywords' | 'recordId'>;

function folder(id: string, parentId: string | null, label: string, order: number, extra: NodeExtra = {}): CatalogNode {
  return { id, parentId, label, order, kind: 'folder', ...extra };
}

function action(
  id: string,
  parentId: string | null,
  label: string,
  order: number,
  act: CatalogAction,
  extra: NodeExtra = {},
): CatalogNode {
  return { id, parentId, label, order, kind: 'action', action: act, ...extra };
}

function record(
  id: string,
  type: CatalogRecord['type'],
  title: string,
  fields: Record<string, FieldValue>,
  extra: Partial<CatalogRecord> = {},
): CatalogRecord {
  return { id, type, title, fields, verification: { status: 'verified', checkedAt: '2026-01-05T09:00:00Z' }, ...extra };
}

/** A record that shows its fields in the order they are written here. */
function orderedRecord(...[id, type, title, fields, extra]: Parameters<typeof record>): CatalogRecord {
  return record(id, type, title, fields, { fieldOrder: Object.keys(fields), ...extra });
}

const text = (value: string): FieldValue => ({ type: 'text', value });
const usd = (amount: string): FieldValue => ({ type: 'currency', amount, currency: 'USD' });
const hours = (value: number): FieldValue => ({ type: 'number', value, unit: 'h' });
const ref = (recordId: string): FieldValue => ({ type: 'reference', recordId });

const dealer = 'demo-maple-motors';
const outdoor = 'demo-ridgeline-outdoor';
const helpDesk = 'demo-larkspur-services';

function dealershipCatalog(): DemoCatalog {
  const records = [
    orderedRecord('op-oil', 'item', 'Oil and filter change', {
      opCode: text('LOF-01'), labourHours: hours(0.5), price: usd('49.95'), filter: ref('part-oil-filter'),
    }),
    orderedRecord('op-brakes', 'item', 'Front brake pads and rotor check', {
      opCode: text('BRK-FR2'), labourHours: hours(1.8), price: usd('289.00'), part: ref('part-brake-pads'),
    }),
    orderedRecord('op-alignment', 'item', 'Four-wheel alignment', {
      opCode: text('ALN-4W'), labourHours: hours(1.2), price: usd('129.00'),
    }),
    orderedRecord('op-battery', 'item', 'Battery test and replacement', {
      opCode: text('BAT-TR1'), labourHours: hours(0.4), price: usd('38.00'), part: ref('part-battery'),
    }),
    orderedRecord('part-brake-pads', 'part', 'Front brake pad set', {
      partNumber: text('MR-45022-PD'), fits: text('Maple Tern (demo) sedan, 2019–2024'), price: usd('84.50'),
      inStock: { type: 'boolean', value: true },
    }),
    orderedRecord('part-oil-filter', 'part', 'Oil filter', {
      partNumber: text('MR-15400-OF'), fits: text('All Maple Tern (demo) and Maple Heron (demo) engines'),
      price: usd('12.75'), inStock: { type: 'boolean', value: true },
    }),
    orderedRecord('part-battery', 'part', 'Battery 12 V 60 Ah', {
      partNumber: text('MR-31500-BT'), fits: text('Maple Heron (demo) SUV, 2020–2025'), price: usd('169.00'),
      inStock: { type: 'boolean', value: false },
    }),
    // Published with an end date that has passed: using it asks the service for the current one.
    orderedRecord('part-wipers', 'part', 'Wiper blade pair', {
      partNumber: text('MR-76620-WB'), fits: text('Maple Tern (demo) sedan, all years'), price: usd('32.00'),
    }, { effectiveAt: '2025-01-01T00:00:00Z', expiresAt: '2025-12-31T23:59:59Z' }),
    record('rate-labour', 'price', 'Workshop labour rate', {
      rate: usd('145.00'), note: text('Per clock hour, before tax'),
    }),
    record('note-courtesy', 'note', 'Courtesy car', {
      terms: text('Free for repairs over 3 hours; book a day ahead; a full tank in, a full tank out.'),
    }),
  ];
  const nodes = [
    folder('ro-lines', null, 'Repair-order lines', 1, { icon: '🧾', description: 'Lines for the repair order' }),
    action('ro-oil', 'ro-lines', 'Oil and filter change', 1,
      { type: 'insertText', text: '{{opCode}}  {{title}}  {{labourHours}}  {{price}}  (filter {{filter.partNumber}})' },
      { recordId: 'op-oil', keywords: ['LOF', 'oil service'] }),
    action('ro-brakes', 'ro-lines', 'Front brakes', 2,
      { type: 'insertText', text: '{{opCode}}  {{title}}  {{labourHours}}  {{price}}  (pads {{part.partNumber}})' },
      { recordId: 'op-brakes', keywords: ['BRK', 'pads', 'rotors'] }),
    action('ro-alignment', 'ro-lines', 'Four-wheel alignment', 3,
      { type: 'insertText', text: '{{opCode}}  {{title}}  {{labourHours}}  {{price}}' },
      { recordId: 'op-alignment', keywords: ['ALN', 'tracking'] }),
    action('ro-battery', 'ro-lines', 'Battery replacement', 4,
      { type: 'insertText', text: '{{opCode}}  {{title}}  {{labourHours}}  {{price}}  (battery {{part.partNumber}})' },
      { recordId: 'op-battery', keywords: ['BAT'] }),
    action('labour-guide', 'ro-lines', 'Labour guide', 5, {
      type: 'showDialog', title: 'Labour guide (demo)',
      content: {
        format: 'table', columns: ['Operation', 'Code', 'Hours', 'Price'],
        rows: [
          ['Oil and filter change', 'LOF-01', '0.5', '$49.95'],
          ['Front brake pads', 'BRK-FR2', '1.8', '$289.00'],
          ['Four-wheel alignment', 'ALN-4W', '1.2', '$129.00'],
          ['Battery replacement', 'BAT-TR1', '0.4', '$38.00'],
        ],
      },
    }, { keywords: ['operation codes', 'hours'] }),
    folder('parts', null, 'Parts', 2, { icon: '🔩' }),
    action('part-pads', 'parts', 'Front brake pad set', 1, { type: 'showDialog', content: { format: 'record' } },
      { recordId: 'part-brake-pads', keywords: ['MR-45022-PD'] }),
    action('part-filter', 'parts', 'Oil filter part number', 2, { type: 'copyText', text: '{{partNumber}}' },
      { recordId: 'part-oil-filter', keywords: ['MR-15400-OF'] }),
    action('part-battery-info', 'parts', 'Battery 12 V 60 Ah', 3, { type: 'showDialog', content: { format: 'record' } },
      { recordId: 'part-battery' }),
    action('part-wipers', 'parts', 'Wiper blades', 4,
      { type: 'insertText', text: '{{title}}, part {{partNumber}}: {{price}} ({{fits}})' },
      { recordId: 'part-wipers', keywords: ['MR-76620-WB'] }),
    folder('customer-texts', null, 'Customer texts', 3, { icon: '💬' }),
    action('text-ready', 'customer-texts', 'Vehicle ready for pick-up', 1, {
      type: 'insertText',
      text: 'Good news: your vehicle is ready for pick-up at Maple Ridge Motors (demo). We are open until 6 pm today.',
    }, { keywords: ['collect', 'done'] }),
    action('text-estimate', 'customer-texts', 'Brake estimate', 2, {
      type: 'insertText',
      text: 'Your estimate for {{title}} is {{price}} plus tax, about {{labourHours}} of work. Reply YES to book it in.',
    }, { recordId: 'op-brakes', keywords: ['quote'] }),
    action('text-courtesy', 'customer-texts', 'Courtesy car terms', 3, {
      type: 'copyText', text: 'Courtesy car: {{terms}}',
    }, { recordId: 'note-courtesy' }),
    action('book-service', 'customer-texts', 'Open the booking page', 4,
      { type: 'openUrl', url: `${DEMO_ORIGIN}/demo/booking?op={{opCode}}` }, { recordId: 'op-oil', keywords: ['appointment'] }),
    action('labour-rate', null, 'Current labour rate', 4,
      { type: 'resolveValue', template: 'Labour rate: {{rate}} per hour ({{note}})', then: 'insert' },
      { recordId: 'rate-labour', icon: '⏱️' }),
  ];
  return {
    catalogId: 'demo-dealer-service',
    orgId: dealer,
    info: { name: 'Service and parts (demo)', description: 'Repair-order lines, parts and customer texts', icon: '🚗' },
    nodes,
    records,
    documents: [],
  };
}

const stoveSheet = {
  title: 'Summit 2 camp stove (demo): service sheet',
  lines: [
    'Fictional demo document from Ridgeline Outdoor Co. (demo).',
    '1. Close the valve and let the burner cool.',
    '2. Unscrew the canister; check the O-ring (part RL-ST2-031).',
    '3. Replace the valve assembly (part RL-ST2-114) if it leaks.',
    '4. Test on a stable surface, away from the tent (really).',
    'Paths such as C:\\Ridgeline\\sheets are for show only.',
  ],
};

async function outdoorCatalog(): Promise<DemoCatalog> {
  const pdf = demoPdf(stoveSheet.title, stoveSheet.lines);
  const documents: CatalogDocument[] = [
    {
      id: 'stove-sheet',
      name: 'Summit 2 stove service sheet (demo)',
      fileName: 'summit-2-service-sheet.pdf',
      contentType: 'application/pdf',
      size: pdf.byteLength,
      sha256: await sha256HexOfBytes(pdf),
    },
  ];
  const records = [
    orderedRecord('eq-stove', 'equipment', 'Summit 2 camp stove', {
      model: text('RL-ST2'), weight: { type: 'number', value: 0.38, unit: 'kg' }, warranty: text('3 years'),
      serviceSheet: { type: 'document', documentId: 'stove-sheet' },
    }),
    record('eq-tent', 'equipment', 'Ridgeback 3 tent', {
      model: text('RL-RB3'), weight: { type: 'number', value: 2.9, unit: 'kg' }, warranty: text('5 years'),
    }),
    orderedRecord('pt-valve', 'part', 'Stove valve assembly', {
      partNumber: text('RL-ST2-114'), fitsEquipment: ref('eq-stove'), price: usd('18.00'),
    }),
    orderedRecord('pt-oring', 'part', 'Canister O-ring, pack of 3', {
      partNumber: text('RL-ST2-031'), fitsEquipment: ref('eq-stove'), price: usd('4.50'),
    }),
    orderedRecord('pt-pole', 'part', 'Tent pole section', {
      partNumber: text('RL-RB3-P07'), fitsEquipment: ref('eq-tent'), price: usd('14.00'),
    }),
    record('acc-adapter', 'accessory', 'Fuel canister adapter', {
      partNumber: text('RL-AD-22'), price: usd('9.95'),
    }),
    record('spec-burner', 'specification', 'Summit 2 burner output', {
      output: { type: 'number', value: 2.6, unit: 'kW' }, boilTime: text('3 min 40 s for 1 litre'),
    }),
    record('price-repair', 'price', 'Bench repair flat fee', { fee: usd('25.00') }),
  ];
  const nodes = [
    folder('equipment', null, 'Equipment', 1, { icon: '⛺' }),
    action('stove', 'equipment', 'Summit 2 camp stove', 1, { type: 'showDialog', content: { format: 'record' } },
      { recordId: 'eq-stove', keywords: ['burner', 'cooker'] }),
    action('stove-sheet', 'equipment', 'Stove service sheet', 2, { type: 'openDocument', documentId: 'stove-sheet' },
      { keywords: ['manual', 'pdf'] }),
    action('tent', 'equipment', 'Ridgeback 3 tent', 3, { type: 'showDialog', content: { format: 'record' } },
      { recordId: 'eq-tent' }),
    folder('spare-parts', null, 'Spare parts', 2, { icon: '🔧' }),
    action('valve', 'spare-parts', 'Stove valve assembly', 1,
      { type: 'insertText', text: '{{partNumber}} {{title}} for {{fitsEquipment}}: {{price}}' },
      { recordId: 'pt-valve', keywords: ['RL-ST2-114', 'leak'] }),
    action('oring', 'spare-parts', 'Canister O-ring', 2, { type: 'copyText', text: '{{partNumber}}' },
      { recordId: 'pt-oring', keywords: ['RL-ST2-031', 'seal'] }),
    action('pole', 'spare-parts', 'Tent pole section', 3,
      { type: 'insertText', text: '{{partNumber}} {{title}} ({{fitsEquipment.model}}): {{price}}' },
      { recordId: 'pt-pole', keywords: ['RL-RB3-P07'] }),
    action('adapter', 'spare-parts', 'Fuel canister adapter', 4,
      { type: 'insertText', text: '{{title}} {{partNumber}}: {{price}}' }, { recordId: 'acc-adapter' }),
    action('burner-spec', null, 'Burner output', 3, {
      type: 'showDialog', title: 'Summit 2 burner (demo)',
      content: { format: 'keyValue', pairs: [{ key: 'Output', value: '{{output}}' }, { key: 'Boil time', value: '{{boilTime}}' }] },
    }, { recordId: 'spec-burner', icon: '🔥' }),
    action('repair-fee', null, 'Bench repair fee', 4,
      { type: 'resolveValue', template: 'Our bench repair fee is {{fee}}, parts extra.', then: 'show' },
      { recordId: 'price-repair', icon: '🛠️' }),
  ];
  return {
    catalogId: 'demo-outdoor-parts',
    orgId: outdoor,
    info: { name: 'Trail gear parts (demo)', description: 'Equipment, spare parts and prices', icon: '🏕️' },
    nodes,
    records,
    documents,
  };
}

function supportCatalog(): DemoCatalog {
  const records = [
    record('policy-refunds', 'note', 'Refund policy', {
      days: { type: 'number', value: 30 }, page: { type: 'url', value: `${DEMO_ORIGIN}/demo/refunds` },
    }),
    record('policy-hours', 'note', 'Support hours', { hours: text('Monday to Friday, 8 am to 6 pm') }),
  ];
  const nodes = [
    folder('openers', null, 'Openers', 1, { icon: '👋' }),
    action('hello', 'openers', 'Friendly hello', 1,
      { type: 'insertText', text: 'Hi there, thanks for contacting Larkspur support (demo)! I’m happy to help.' },
      { keywords: ['greeting', 'hi'] }),
    action('sorry-wait', 'openers', 'Sorry for the wait', 2,
      { type: 'insertText', text: 'Thank you for your patience, and sorry for the wait. I have your request in front of me now.' },
      { keywords: ['delay', 'apology'] }),
    folder('answers', null, 'Answers', 2, { icon: '💡' }),
    action('password', 'answers', 'Password reset steps', 1, {
      type: 'insertText',
      text: 'To reset your password: 1) open the sign-in page, 2) choose “Forgot password”, 3) follow the link we e-mail you within a few minutes.',
    }, { keywords: ['login', 'forgot'] }),
    action('refunds', 'answers', 'Refund window', 2,
      { type: 'insertText', text: 'You can ask for a refund within {{days}} days of purchase. The details are here: {{page}}' },
      { recordId: 'policy-refunds', keywords: ['money back', 'return'] }),
    action('refund-page', 'answers', 'Open the refund policy', 3, { type: 'openUrl', url: '{{page}}' },
      { recordId: 'policy-refunds' }),
    action('hours', 'answers', 'Support hours', 4, { type: 'copyText', text: 'Our support team is available {{hours}}.' },
      { recordId: 'policy-hours', keywords: ['opening times'] }),
    folder('closers', null, 'Closers', 3, { icon: '✅' }),
    action('anything-else', 'closers', 'Anything else?', 1,
      { type: 'insertText', text: 'Is there anything else I can help you with today?' }),
    action('goodbye', 'closers', 'Goodbye', 2,
      { type: 'insertText', text: 'Thanks for reaching out to Larkspur (demo). Have a great day!' }, { keywords: ['bye', 'sign-off'] }),
    action('escalate', null, 'Escalate by e-mail', 4,
      { type: 'openUrl', url: 'mailto:escalations@larkspur-demo.example?subject=Escalation%20(demo)' }, { icon: '📨' }),
  ];
  return {
    catalogId: 'demo-support-replies',
    orgId: helpDesk,
    info: { name: 'Support replies (demo)', description: 'Reply snippets for the help desk', icon: '💬' },
    nodes,
    records,
    documents: [],
  };
}

function frontDeskCatalog(): DemoCatalog {
  const records = [
    record('desk-line', 'note', 'Front desk line', {
      phone: { type: 'url', value: 'tel:+15550100' }, hours: text('7 am to 9 pm, every day'),
      extension: { type: 'number', value: 214 },
    }),
  ];
  const nodes = [
    action('greeting', null, 'Answering the phone', 1,
      { type: 'insertText', text: 'Good morning, Larkspur front desk (demo), this is Sam speaking. How can I help you?' },
      { icon: '☎️', keywords: ['greeting', 'answer'] }),
    action('hold', null, 'Putting a caller on hold', 2,
      { type: 'insertText', text: 'May I put you on hold for a moment while I check that for you?' }, { icon: '⏸️', keywords: ['wait'] }),
    action('transfer', null, 'Transferring a call', 3,
      { type: 'insertText', text: 'I’ll transfer you to extension {{extension}} now; please stay on the line.' },
      { recordId: 'desk-line', icon: '🔀' }),
    action('message', null, 'Taking a message', 4, {
      type: 'showDialog', title: 'Message form (demo)',
      content: { format: 'keyValue', pairs: [
        { key: 'Ask for', value: 'Name, phone number, best time to call back' },
        { key: 'Say', value: 'I’ll make sure they get your message today.' },
      ] },
    }, { icon: '📝' }),
    action('call-desk', null, 'Call the front desk', 5, { type: 'openUrl', url: '{{phone}}' }, { recordId: 'desk-line', icon: '📞' }),
    action('desk-hours', null, 'Opening hours', 6,
      { type: 'showDialog', content: { format: 'text', text: 'The front desk is staffed {{hours}}.\nAfter hours, calls go to voicemail.' } },
      { recordId: 'desk-line', icon: '🕘' }),
  ];
  return {
    catalogId: 'demo-front-desk',
    orgId: helpDesk,
    info: { name: 'Front desk phrases (demo)', description: 'What to say on the phone', icon: '☎️' },
    nodes,
    records,
    documents: [],
  };
}

/** Builds the demo data set; the document's digest makes it asynchronous. */
export async function buildDemoData(): Promise<DemoData> {
  return {
    organisations: [
      { orgId: dealer, name: 'Maple Ridge Motors (demo)' },
      { orgId: outdoor, name: 'Ridgeline Outdoor Co. (demo)' },
      { orgId: helpDesk, name: 'Larkspur Services (demo)' },
    ],
    catalogs: [dealershipCatalog(), await outdoorCatalog(), supportCatalog(), frontDeskCatalog()],
  };
}

/** The demo document's bytes, as the catalog describes them. */
export function demoDocumentBytes(): Uint8Array<ArrayBuffer> {
  return demoPdf(stoveSheet.title, stoveSheet.lines);
}
