import { compareCodeUnits } from './text';

/** The shortest round-trip form of a finite number; negative zero is written 0. */
export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) throw new Error('Non-finite number');
  // ECMAScript's Number-to-String is exactly the shortest round-trip form.
  return String(value);
}

// The general writer, for the values that the native one cannot take (see sortedCopy).
function writeValue(value: unknown, out: string[]): void {
  switch (typeof value) {
    case 'string':
      // Well-formed JSON.stringify escapes a text exactly as the canonical form does.
      out.push(JSON.stringify(value));
      return;
    case 'number':
      out.push(formatNumber(value));
      return;
    case 'boolean':
      out.push(String(value));
      return;
    case 'object':
      if (value === null) out.push('null');
      else if (Array.isArray(value)) writeArray(value, out);
      else writeObject(value as Record<string, unknown>, out);
      return;
    default:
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

const NO_PLAIN_FORM = Symbol('no plain form');

function isIndexLike(name: string): boolean {
  // Engines list integer-like member names first, in numeric order; any leading digit is refused.
  const first = name.charCodeAt(0);
  return first >= 0x30 && first <= 0x39;
}

/**
 * The value with every object's members in sorted order, which the engine's plain JSON.stringify,
 * its fastest writer, then writes in canonical form. NO_PLAIN_FORM where that writer could differ:
 * index-like names, an own "__proto__", objects other than plain ones, and values without JSON form.
 * Objects already sorted with only plain members are kept as they are.
 */
function sortedCopy(value: unknown): unknown {
  switch (typeof value) {
    case 'string':
    case 'boolean':
    case 'undefined':
      return value;
    case 'number':
      formatNumber(value);
      return value;
    case 'object':
      if (value === null) return null;
      if (Array.isArray(value)) return sortedArrayCopy(value);
      return Object.getPrototypeOf(value) === Object.prototype ? sortedObjectCopy(value as Record<string, unknown>) : NO_PLAIN_FORM;
    default:
      return NO_PLAIN_FORM;
  }
}

function sortedArrayCopy(values: readonly unknown[]): unknown {
  const copy = new Array<unknown>(values.length);
  for (let i = 0; i < values.length; i++) {
    const element = sortedCopy(values[i]);
    if (element === NO_PLAIN_FORM) return NO_PLAIN_FORM;
    copy[i] = element;
  }
  return copy;
}

function sortedObjectCopy(object: Record<string, unknown>): unknown {
  const names = Object.keys(object);
  let unchanged = true;
  for (let i = 0; i < names.length; i++) {
    const name = names[i]!;
    if (isIndexLike(name) || name === '__proto__') return NO_PLAIN_FORM;
    if (i > 0 && names[i - 1]! > name) unchanged = false;
    const member = object[name];
    if (typeof member === 'object' && member !== null) unchanged = false;
    else if (sortedCopy(member) === NO_PLAIN_FORM) return NO_PLAIN_FORM;
  }
  if (unchanged) return object;
  const copy: Record<string, unknown> = {};
  for (const name of names.sort(compareCodeUnits)) {
    const member = sortedCopy(object[name]);
    if (member === NO_PLAIN_FORM) return NO_PLAIN_FORM;
    copy[name] = member;
  }
  return copy;
}

/** The canonical JSON text of a value; throws "Non-finite number" for NaN or an infinity. */
export function canonicalJson(value: unknown): string {
  const sorted = value === undefined ? NO_PLAIN_FORM : sortedCopy(value);
  if (sorted !== NO_PLAIN_FORM) return JSON.stringify(sorted);
  const out: string[] = [];
  writeValue(value, out);
  return out.join('');
}
