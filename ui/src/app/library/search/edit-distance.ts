// The bounded typo distance of the fuzzy pass, and the cheap bounds that skip most of it.

export function editsAllowed(tokenLength: number): number {
  return tokenLength >= 7 ? 2 : tokenLength >= 4 ? 1 : 0;
}

// Module-wide rows for the distance computation, grown only for long tokens.
let rows = [new Int32Array(64), new Int32Array(64), new Int32Array(64)];

function ensureRows(columns: number): void {
  if (rows[0]!.length < columns) rows = [new Int32Array(columns), new Int32Array(columns), new Int32Array(columns)];
}

/**
 * Whether the optimal-string-alignment distance between a and the first prefixLength
 * characters of b is at most limit; stops as soon as a finished row exceeds the limit.
 */
export function withinEditDistance(a: string, b: string, limit: number, prefixLength = b.length): boolean {
  const m = Math.min(prefixLength, b.length);
  if (Math.abs(a.length - m) > limit) return false;
  ensureRows(m + 1);
  // Plain variables, rotated by hand: destructuring costs an iterator in some engines.
  let older = rows[0]!;
  let previous = rows[1]!;
  let current = rows[2]!;
  for (let j = 0; j <= m; j++) previous[j] = j;
  for (let i = 1; i <= a.length; i++) {
    current[0] = i;
    let rowMin = i;
    const ai = a.charCodeAt(i - 1);
    for (let j = 1; j <= m; j++) {
      const bj = b.charCodeAt(j - 1);
      let value = Math.min(previous[j]! + 1, current[j - 1]! + 1, previous[j - 1]! + (ai === bj ? 0 : 1));
      if (i > 1 && j > 1 && ai === b.charCodeAt(j - 2) && a.charCodeAt(i - 2) === bj) {
        value = Math.min(value, older[j - 2]! + 1);
      }
      current[j] = value;
      if (value < rowMin) rowMin = value;
    }
    if (rowMin > limit) return false;
    const done = older;
    older = previous;
    previous = current;
    current = done;
  }
  return previous[m]! <= limit;
}

/**
 * The class of a code unit: the code unit mod 32, which keeps ASCII letters apart, except that the
 * digits take the classes of the rarer punctuation above "z", so that part numbers do not look like
 * words that share their letters' classes.
 */
function characterClass(code: number): number {
  return code >= 0x30 && code <= 0x39 ? 27 + ((code - 0x30) % 5) : code & 31;
}

/** One bit per character class: a cheap lower bound for the edit distance. */
export function characterMask(token: string): number {
  let mask = 0;
  for (let i = 0; i < token.length; i++) mask |= 1 << characterClass(token.charCodeAt(i));
  return mask;
}

function bitCount(bits: number): number {
  bits -= (bits >>> 1) & 0x55555555;
  bits = (bits & 0x33333333) + ((bits >>> 2) & 0x33333333);
  return Math.imul((bits + (bits >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24;
}

/** A query token's characters counted by class, so the typo scan tests each dictionary token with a few bit operations. */
export class CharacterClasses {
  readonly mask: number;
  private readonly counts = new Int32Array(32);

  constructor(token: string) {
    this.mask = characterMask(token);
    for (let i = 0; i < token.length; i++) this.counts[characterClass(token.charCodeAt(i))]!++;
  }

  /**
   * Whether more than `limit` characters of the token fall in no class of the mask; each needs an
   * edit of its own.
   */
  missMoreThan(mask: number, limit: number): boolean {
    const absent = this.mask & ~mask;
    // Each absent class misses a character at least: most tokens fail on the count of classes alone.
    if (absent === 0 || bitCount(absent) <= limit) return this.weighedMiss(absent, limit);
    return true;
  }

  private weighedMiss(absent: number, limit: number): boolean {
    let missing = 0;
    while (absent !== 0) {
      missing += this.counts[31 - Math.clz32(absent & -absent)]!;
      if (missing > limit) return true;
      absent &= absent - 1;
    }
    return false;
  }
}
