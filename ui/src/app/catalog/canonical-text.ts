// Recognises JSON text that is already in canonical form, so that a snapshot written by the
// service can be hashed as received instead of being written out again from the parsed value.
// Anything this scanner does not recognise is simply "not canonical": the caller then writes the
// canonical text itself, so a false "no" only costs time, never a result.
import { allSteps, type Steps } from './turns';

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;
const MINUS = 0x2d;

/** The short escapes the canonical writer uses: " \ b f n r t. */
function isShortEscape(code: number): boolean {
  return code === QUOTE || code === BACKSLASH || code === 0x62 || code === 0x66 || code === 0x6e || code === 0x72 || code === 0x74;
}

function isLowHex(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x66);
}

function isNumberPart(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || code === MINUS || code === 0x2b || code === 0x2e || code === 0x65 || code === 0x45;
}

// A control character without a short escape is written \u00xx in lower-case hexadecimal.
// Escaped lone surrogates are left to the canonical writer: they are rare and need their neighbours.
function isCanonicalUnicodeEscape(text: string, at: number): boolean {
  if (text.charCodeAt(at) !== 0x30 || text.charCodeAt(at + 1) !== 0x30) return false;
  const high = text.charCodeAt(at + 2);
  const low = text.charCodeAt(at + 3);
  if ((high !== 0x30 && high !== 0x31) || !isLowHex(low)) return false;
  const unit = parseInt(text.slice(at + 2, at + 4), 16);
  return unit !== 0x08 && unit !== 0x09 && unit !== 0x0a && unit !== 0x0c && unit !== 0x0d;
}

function areDigits(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x30 || code > 0x39) return false;
  }
  return true;
}

/**
 * Whether text[at, to) is a decimal fraction that the engine writes just so: no exponent, no
 * needless zero, at most 15 significant digits (no two such decimals are the same number, so none
 * has a shorter form) and at least 0.000001 in size (smaller ones are written with an exponent).
 */
function isPlainDecimal(text: string, at: number, to: number): boolean {
  const from = text.charCodeAt(at) === MINUS ? at + 1 : at;
  const point = text.indexOf('.', from);
  if (point <= from || point >= to - 1 || text.charCodeAt(to - 1) === 0x30) return false;
  if (!areDigits(text, from, point) || !areDigits(text, point + 1, to)) return false;
  const wholeDigits = point - from;
  if (text.charCodeAt(from) !== 0x30) return wholeDigits + (to - point - 1) <= 15;
  if (wholeDigits > 1) return false;
  let zeros = 0;
  while (text.charCodeAt(point + 1 + zeros) === 0x30) zeros++;
  return zeros <= 5 && to - point - 1 - zeros <= 15;
}

class CanonicalScanner {
  /** Whether the text token read last held an escape. */
  escaped = false;

  constructor(
    private readonly text: string,
    private readonly end: number,
  ) {}

  /** The index after the text token that starts at `at`, or -1 when it is not written canonically. */
  stringEnd(at: number): number {
    const { text, end } = this;
    this.escaped = false;
    for (let i = at + 1; i < end; i++) {
      const code = text.charCodeAt(i);
      if (code === QUOTE) return i + 1;
      if (code < 0x20) return -1;
      if (code === BACKSLASH) {
        const kind = text.charCodeAt(i + 1);
        if (isShortEscape(kind)) i += 1;
        else if (kind === 0x75 && i + 5 < end && isCanonicalUnicodeEscape(text, i + 2)) i += 5;
        else return -1;
        this.escaped = true;
      } else if (code >= 0xd800 && code <= 0xdfff) {
        // Only a well-formed pair is written as it stands.
        const next = text.charCodeAt(i + 1);
        if (code > 0xdbff || !(next >= 0xdc00 && next <= 0xdfff) || i + 1 >= end) return -1;
        i += 1;
      }
    }
    return -1;
  }

  /** The index after the number, true, false or null that starts at `at`, or -1. */
  scalarEnd(at: number): number {
    const { text, end } = this;
    const first = text.charCodeAt(at);
    const literal = first === 0x74 ? 'true' : first === 0x66 ? 'false' : first === 0x6e ? 'null' : undefined;
    if (literal !== undefined) return text.startsWith(literal, at) && at + literal.length <= end ? at + literal.length : -1;
    let i = at;
    let digitsOnly = true;
    for (; i < end; i++) {
      const code = text.charCodeAt(i);
      if (code >= 0x30 && code <= 0x39) continue;
      if (!isNumberPart(code)) break;
      digitsOnly = false;
    }
    if (i === at) return -1;
    // A whole number of up to 15 digits without a leading zero is its own shortest form.
    if (digitsOnly && i - at <= 15 && (text.charCodeAt(at) !== 0x30 || i - at === 1)) return i;
    if (!digitsOnly && isPlainDecimal(text, at, i)) return i;
    // Any other spelling must be the engine's shortest round-trip form.
    const spelling = text.slice(at, i);
    return String(Number(spelling)) === spelling ? i : -1;
  }
}

/** Compares the member names held by two text tokens, by UTF-16 code units of their values. */
function compareNames(text: string, a: NameToken, b: NameToken): number {
  if (a.escaped || b.escaped) {
    const first = JSON.parse(text.slice(a.start, a.end)) as string;
    const second = JSON.parse(text.slice(b.start, b.end)) as string;
    return first < second ? -1 : first > second ? 1 : 0;
  }
  // Without escapes a name is its characters between the quotes.
  const length = Math.min(a.end - a.start, b.end - b.start) - 1;
  for (let k = 1; k < length; k++) {
    const difference = text.charCodeAt(a.start + k) - text.charCodeAt(b.start + k);
    if (difference !== 0) return difference;
  }
  return a.end - a.start - (b.end - b.start);
}

/** Notes that a value ending at `at` ended a member of the scanned object or an element of a list member. */
function noteValueEnd(layout: ObjectLayout, depth: number, inList: boolean, at: number): void {
  if (depth === 1) layout[layout.length - 1]!.valueEnd = at;
  else if (depth === 2 && inList) layout[layout.length - 1]!.elements.push(at);
}

/** Where a member name lies; one per open object, rewritten in place for each of its members. */
interface NameToken {
  start: number;
  end: number;
  escaped: boolean;
}

// How much text a step of a scan in steps reads.
const SCAN_PIECE = 1 << 15;

/** Where one member of the scanned object lies, and where the elements of its value lie when that is a list. */
export interface MemberSpan {
  nameStart: number;
  nameEnd: number;
  valueStart: number;
  valueEnd: number;
  /** Start and end of each element, one after the other; empty unless the value is a non-empty list. */
  elements: number[];
}

/** The members of the scanned object in the order of the text, noted while a scan proves it canonical. */
export type ObjectLayout = MemberSpan[];

/**
 * Whether text[start, end) is exactly one JSON value in canonical form: no white space, members of
 * every object in strictly increasing UTF-16 order, texts escaped and numbers spelled as the
 * canonical writer writes them. Such a text equals the canonical JSON of the value it parses to.
 */
export function isCanonicalText(text: string, start: number, end: number): boolean {
  return allSteps(canonicalTextSteps(text, start, end));
}

/** What a stretch of a scan found: the text refused or accepted, or more of it to read. */
const REFUSED = 0;
const ACCEPTED = 1;
const PAUSED = 2;

/**
 * A scan that reads the text a stretch at a time. Each stretch runs in a plain loop rather than in
 * the generator around it, which engines optimise poorly over long loops.
 */
class CanonicalScan {
  private readonly scanner: CanonicalScanner;
  // For each open container, whether it is an object, and an object's last member name (start -1
  // before the first). An explicit stack, so that deep nesting cannot overflow the call stack; its
  // names are kept for the next container at their depth.
  private readonly isObject: boolean[] = [];
  private readonly names: NameToken[] = [];
  private depth = 0;
  private readonly name: NameToken = { start: 0, end: 0, escaped: false };
  private readonly noting: ObjectLayout | undefined;
  private expectName = false;

  constructor(
    private readonly text: string,
    /** Where the scan goes on from. */
    public at: number,
    private readonly end: number,
    layout: ObjectLayout | undefined,
  ) {
    this.scanner = new CanonicalScanner(text, end);
    this.noting = layout !== undefined && text.charCodeAt(at) === OPEN_OBJECT ? layout : undefined;
  }

  /** Reads on until the text is decided or a value starts at or after `pause`. */
  advance(pause: number): typeof REFUSED | typeof ACCEPTED | typeof PAUSED {
    const { text, end, scanner, isObject, names, name, noting } = this;
    let i = this.at;
    let expectName = this.expectName;
    let depth = this.depth;
    while (i < end) {
      if (i >= pause) {
        this.at = i;
        this.expectName = expectName;
        this.depth = depth;
        return PAUSED;
      }
      if (expectName) {
        if (text.charCodeAt(i) !== QUOTE) return REFUSED;
        const nameEnd = scanner.stringEnd(i);
        if (nameEnd < 0 || text.charCodeAt(nameEnd) !== COLON) return REFUSED;
        name.start = i;
        name.end = nameEnd;
        name.escaped = scanner.escaped;
        const previous = names[depth - 1]!;
        if (previous.start >= 0 && compareNames(text, previous, name) >= 0) return REFUSED;
        if (noting && depth === 1) noting.push({ nameStart: i, nameEnd, valueStart: nameEnd + 1, valueEnd: -1, elements: [] });
        previous.start = name.start;
        previous.end = name.end;
        previous.escaped = name.escaped;
        i = nameEnd + 1;
        expectName = false;
        continue;
      }
      const code = text.charCodeAt(i);
      // An element of a list that is a member of the scanned object starts here.
      if (noting && depth === 2 && !isObject[1]) noting[noting.length - 1]!.elements.push(i);
      if (code === OPEN_OBJECT || code === OPEN_ARRAY) {
        const close = code === OPEN_OBJECT ? CLOSE_OBJECT : CLOSE_ARRAY;
        if (text.charCodeAt(i + 1) === close && i + 1 < end) {
          i += 2;
        } else {
          expectName = code === OPEN_OBJECT;
          isObject[depth] = expectName;
          if (expectName) {
            const opened = (names[depth] ??= { start: -1, end: -1, escaped: false });
            opened.start = -1;
          }
          depth++;
          i += 1;
          continue;
        }
      } else {
        i = code === QUOTE ? scanner.stringEnd(i) : scanner.scalarEnd(i);
        if (i < 0) return REFUSED;
      }
      if (noting && depth <= 2) noteValueEnd(noting, depth, !isObject[1], i);
      // After a value: close containers, or go on to the next element or member.
      while (depth > 0 && i < end) {
        const after = text.charCodeAt(i);
        const inObject = isObject[depth - 1];
        if (after === COMMA) {
          i += 1;
          expectName = inObject;
          break;
        }
        if (after !== (inObject ? CLOSE_OBJECT : CLOSE_ARRAY)) return REFUSED;
        depth--;
        i += 1;
        if (noting && depth <= 2) noteValueEnd(noting, depth, !isObject[1], i);
      }
      if (depth === 0) return i === end ? ACCEPTED : REFUSED;
    }
    return REFUSED;
  }
}

/**
 * The same answer, a piece of the text at a time. Given a layout, a scan of an object notes in it
 * where each member and each element of a list member lies, so that a canonical text can be read
 * a piece at a time afterwards.
 */
export function* canonicalTextSteps(text: string, start: number, end: number, layout?: ObjectLayout): Steps<boolean> {
  const scan = new CanonicalScan(text, start, end, layout);
  for (;;) {
    const found = scan.advance(scan.at + SCAN_PIECE);
    if (found !== PAUSED) return found === ACCEPTED;
    yield;
  }
}
