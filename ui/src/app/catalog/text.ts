// Text helpers shared by the catalog model, the library and the actions.

const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

function isPlainEdge(code: number): boolean {
  return code > 0x20 && code < 0x7f;
}

/** Removes leading and trailing Unicode white space and line terminators. */
export function trimText(text: string): string {
  if (text.length === 0) return text;
  // Most texts start and end with a visible ASCII character: skip the regex for them.
  if (isPlainEdge(text.charCodeAt(0)) && isPlainEdge(text.charCodeAt(text.length - 1))) return text;
  return text.replace(EDGE_SPACE, '');
}

/** Length in code points; an unpaired surrogate counts as one. */
export function codePointLength(text: string): number {
  let length = text.length;
  for (let i = 0; i < text.length - 1; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        length--;
        i++;
      }
    }
  }
  return length;
}

/** Replaces every unpaired surrogate by U+FFFD, so the text can be encoded. */
export function toWellFormedText(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

/** Orders texts by UTF-16 code units. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
