import { trimText } from './text';

const MAX_FILE_NAME_UNITS = 120;

/** Accepted file extensions and their media types. */
export const DOCUMENT_TYPES: Readonly<Record<string, string>> = {
  pdf: 'application/pdf',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  txt: 'text/plain',
  md: 'text/markdown',
  csv: 'text/csv',
  rtf: 'application/rtf',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  odt: 'application/vnd.oasis.opendocument.text',
  ods: 'application/vnd.oasis.opendocument.spreadsheet',
  odp: 'application/vnd.oasis.opendocument.presentation',
};

export const DOCUMENT_MEDIA_TYPES: readonly string[] = [...new Set(Object.values(DOCUMENT_TYPES))];

const UNSAFE_CHARACTER = /[^\p{L}\p{N} ._()\-]/gu;
const LEADING_DOTS_AND_SPACES = /^[. ]+/;

function extensionOf(name: string): string | undefined {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? undefined : name.slice(dot + 1).toLowerCase();
}

/** The safe file name for a document, or undefined when none can be made. */
export function sanitizeFileName(name: string): string | undefined {
  const lastSegment = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  const safe = trimText(
    lastSegment.normalize('NFKC').replace(UNSAFE_CHARACTER, '_').replace(LEADING_DOTS_AND_SPACES, ''),
  ).slice(0, MAX_FILE_NAME_UNITS);
  const extension = extensionOf(safe);
  if (safe === '' || extension === undefined || !Object.hasOwn(DOCUMENT_TYPES, extension)) return undefined;
  return safe;
}
