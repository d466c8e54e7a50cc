import { CatalogRecord } from './schemas';
import { compareCodeUnits } from './text';

/** Field names in display order: the preferred order first, then the rest by code units. */
export function orderedFieldNames(record: CatalogRecord): string[] {
  const preferred = new Set((record.fieldOrder ?? []).filter((name) => Object.hasOwn(record.fields, name)));
  const rest = Object.keys(record.fields)
    .filter((name) => !preferred.has(name))
    .sort(compareCodeUnits);
  return [...preferred, ...rest];
}
