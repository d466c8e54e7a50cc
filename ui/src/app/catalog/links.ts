import { hasPlaceholder, isSinglePlaceholder } from './placeholders';

const MAX_LINK_UNITS = 2048;
const LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
const TEMPLATE_LINK_PREFIXES = ['https://', 'http://', 'mailto:', 'tel:'];

export function parseUrl(text: string): URL | undefined {
  try {
    return new URL(text);
  } catch {
    return undefined;
  }
}

/** An absolute web, email or phone link of at most 2048 UTF-16 code units. */
export function isAllowedLink(text: string): boolean {
  if (text.length > MAX_LINK_UNITS) return false;
  const url = parseUrl(text);
  if (!url || !LINK_SCHEMES.includes(url.protocol)) return false;
  return url.protocol === 'mailto:' || url.protocol === 'tel:' || url.hostname !== '';
}

/** A link, or a template whose fixed start already shows it will be one. */
export function isLinkOrTemplate(text: string): boolean {
  if (!hasPlaceholder(text)) return isAllowedLink(text);
  if (isSinglePlaceholder(text)) return true;
  const fixedStart = text.slice(0, text.indexOf('{{')).toLowerCase();
  return TEMPLATE_LINK_PREFIXES.some((prefix) => fixedStart.startsWith(prefix));
}
