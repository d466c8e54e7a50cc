import { compareCodeUnits } from './text';

/** The shortest round-trip form of a finite number; negative zero is written 0. */
export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) throw new Error('Non-finite number');
  // ECMAScript's Number-to-String is exactly the shortest round-trip form.
  return String(value);
}

// JSON.stringify with a list of names writes every object's members in the list's order, index-like
// names included, at native speed; but it looks every listed name up on every object, so a subtree
// goes to it only while its distinct names stay few.
const NAME_LIST_LIMIT = 32;

/**
 * The distinct member names of a subtree, or undefined when a name list cannot stand for it: too
 * many names, an own "__proto__" (the native writer would read the inherited one from objects that
 * lack it) or a value that JSON has no form for.
 */
function memberNames(value: unknown, names: Set<string>): Set<string> | undefined {
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error('Non-finite number');
    return names;
  }
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return names;
  if (typeof value !== 'object') return undefined;
  if (Array.isArray(value)) {
    for (const element of value) if (element !== undefined && !memberNames(element, names)) return undefined;
    return names;
  }
  if (Object.getPrototypeOf(value) !== Object.prototype) return undefined;
  for (const name of Object.keys(value)) {
    const member = (value as Record<string, unknown>)[name];
    if (name === '__proto__' || (member !== undefined && !memberNames(member, names))) return undefined;
    names.add(name);
    if (names.size > NAME_LIST_LIMIT) return undefined;
  }
  return names;
}

function writeValue(value: unknown, out: string[]): void {
  const names = value === undefined ? undefined : memberNames(value, new Set());
  if (names) {
    // Well-formed JSON.stringify writes texts and numbers exactly as the canonical form does.
    out.push(JSON.stringify(value, [...names].sort(compareCodeUnits)));
  } else if (Array.isArray(value)) {
    writeArray(value, out);
  } else if (value !== null && typeof value === 'object') {
    writeObject(value as Record<string, unknown>, out);
  } else {
    out.push('null');
  }
}

function writeArray(values: readonly unknown[], out: string[]): void {
  out.push('[');
  for (let i = 0; i < values.length; i++) {
    if (i > 0) out.push(',');
    writeValue(values[i], out);
  }
  out.push(']');
}

function writeObject(object: Record<string, unknown>, out: string[]): void {
  // Object.keys keeps an own "__proto__" member that JSON.parse created.
  const names = Object.keys(object).filter((name) => object[name] !== undefined).sort(compareCodeUnits);
  out.push('{');
  for (let i = 0; i < names.length; i++) {
    const name = names[i]!;
    if (i > 0) out.push(',');
    out.push(JSON.stringify(name), ':');
    writeValue(object[name], out);
  }
  out.push('}');
}

/** The canonical JSON text of a value; throws "Non-finite number" for NaN or an infinity. */
export function canonicalJson(value: unknown): string {
  const out: string[] = [];
  writeValue(value, out);
  return out.join('');
}
