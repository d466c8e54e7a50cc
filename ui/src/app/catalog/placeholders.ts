// Placeholder syntax of template texts: {{ name }} or {{ base.sub }}.

const NAME = '[A-Za-z][A-Za-z0-9_]*(?:\\.[A-Za-z][A-Za-z0-9_]*)?';
const PLACEHOLDER_SOURCE = `\\{\\{\\p{White_Space}*(${NAME})\\p{White_Space}*\\}\\}`;
const SINGLE_PLACEHOLDER = new RegExp(`^\\p{White_Space}*${PLACEHOLDER_SOURCE}\\p{White_Space}*$`, 'u');
const ANY_PLACEHOLDER = new RegExp(PLACEHOLDER_SOURCE, 'u');

/** A fresh global matcher: global regexes carry state, so each caller gets its own. */
export function placeholderPattern(): RegExp {
  return new RegExp(PLACEHOLDER_SOURCE, 'gu');
}

export function placeholderNames(text: string): string[] {
  return Array.from(text.matchAll(placeholderPattern()), (match) => match[1]!);
}

export function hasPlaceholder(text: string): boolean {
  return text.includes('{{') && ANY_PLACEHOLDER.test(text);
}

export function isSinglePlaceholder(text: string): boolean {
  return SINGLE_PLACEHOLDER.test(text);
}
