// Normalisation shared by the index and the queries, so both sides fold alike.

const MARKS = /\p{M}/gu;
const FOLDS: Readonly<Record<string, string>> = { ß: 'ss', æ: 'ae', œ: 'oe', ø: 'o', ł: 'l', đ: 'd', ð: 'd', þ: 'th', ı: 'i' };
const FOLDABLE = /[ßæœøłđðþı]/g;
const ASCII = /^[\x00-\x7f]*$/;
const SEPARATORS = /[^\p{L}\p{N}]+/u;
const SEPARATORS_GLOBAL = /[^\p{L}\p{N}]+/gu;
// The same classes for ASCII texts, without the cost of Unicode property lookups.
const ASCII_SEPARATORS = /[^A-Za-z0-9]+/;
const ASCII_SEPARATORS_GLOBAL = /[^A-Za-z0-9]+/g;

/** Decomposes, drops marks, lower-cases and folds the letters that have no decomposition. */
export function normalizeText(text: string): string {
  // NFKD and mark removal leave ASCII unchanged.
  if (ASCII.test(text)) return text.toLowerCase();
  return text
    .normalize('NFKD')
    .replace(MARKS, '')
    .toLowerCase()
    .replace(FOLDABLE, (letter) => FOLDS[letter]!);
}

/** Splits at every run of characters that are neither letters nor numbers. */
export function tokenize(text: string): string[] {
  return text.split(ASCII.test(text) ? ASCII_SEPARATORS : SEPARATORS).filter((piece) => piece !== '');
}

/** The text with every character that is neither a letter nor a number removed. */
export function compactText(text: string): string {
  return text.replace(ASCII.test(text) ? ASCII_SEPARATORS_GLOBAL : SEPARATORS_GLOBAL, '');
}
