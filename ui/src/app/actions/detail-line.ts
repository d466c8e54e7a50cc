import { parseUrl } from '../catalog/links';
import { Library, LibraryItem } from '../library/library';
import { PlanContext, planAction } from './plan';

const DEFAULT_LIMIT = 90;

function splitsPair(text: string, at: number): boolean {
  const before = text.charCodeAt(at - 1);
  const after = text.charCodeAt(at);
  return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff;
}

/** The first line of a text, cut to the limit in UTF-16 code units without splitting a pair. */
export function shortenLine(text: string, limit = DEFAULT_LIMIT): string {
  const newline = text.indexOf('\n');
  const line = newline < 0 ? text : text.slice(0, text[newline - 1] === '\r' ? newline - 1 : newline);
  if (line.length > limit) {
    let cut = Math.max(limit - 1, 0);
    if (cut > 0 && splitsPair(line, cut)) cut--;
    return `${line.slice(0, cut)}…`;
  }
  return newline < 0 ? line : `${line} …`;
}

function linkDetail(url: string): string {
  const parsed = parseUrl(url);
  if (!parsed) return 'Link';
  if (parsed.protocol === 'mailto:' || parsed.protocol === 'tel:') return parsed.pathname;
  return parsed.pathname === '/' ? parsed.hostname : parsed.hostname + parsed.pathname;
}

/** The one-line detail the launcher shows under an item. */
export function detailLine(item: LibraryItem, library: Library, plan: PlanContext): string {
  if (item.description) return shortenLine(item.description);
  if (item.kind === 'catalog' || item.kind === 'folder') {
    const count = library.children(item.key).length;
    return count === 1 ? '1 item' : `${count} items`;
  }
  const node = item.node;
  if (!node || node.kind !== 'action') return 'Needs a newer version of the app';
  switch (node.action.type) {
    case 'insertText':
    case 'copyText': {
      const outcome = planAction(item, library, plan);
      if (outcome.kind === 'insert' || outcome.kind === 'copy') return shortenLine(outcome.text);
      return outcome.kind === 'refresh' ? 'Needs current information (refreshes when used)' : 'Missing information';
    }
    case 'openUrl': {
      const outcome = planAction(item, library, plan);
      return outcome.kind === 'openUrl' ? linkDetail(outcome.url) : 'Link';
    }
    case 'showDialog':
      return node.action.title ? `Shows ${node.action.title}` : 'Shows details';
    case 'openDocument':
      return library.document(item.catalogId, node.action.documentId)?.name ?? 'Document';
    case 'resolveValue':
      return 'Gets the current published value when used';
  }
}
