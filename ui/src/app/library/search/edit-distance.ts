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
  let [older, previous, current] = rows as [Int32Array, Int32Array, Int32Array];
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
    [older, previous, current] = [previous, current, older];
  }
  return previous[m]! <= limit;
}

/** One bit per character class (code unit mod 32): a cheap lower bound for the edit distance. */
export function characterMask(token: string): number {
  let mask = 0;
  for (let i = 0; i < token.length; i++) mask |= 1 << (token.charCodeAt(i) & 31);
  return mask;
}

/** How many characters of the token fall in no class of the mask; each needs an edit of its own. */
export function missingCharacters(token: string, mask: number): number {
  let missing = 0;
  for (let i = 0; i < token.length; i++) if (!(mask & (1 << (token.charCodeAt(i) & 31)))) missing++;
  return missing;
}
