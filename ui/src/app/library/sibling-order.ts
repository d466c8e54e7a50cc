import { AnyNode } from '../catalog/schemas';
import { compareCodeUnits } from '../catalog/text';

export type LabelComparison = (a: string, b: string) => number;
export type NodeComparison = (a: AnyNode, b: AnyNode) => number;

let defaultCollator: Intl.Collator | undefined;

/** The default collation of the user's locale. */
export function localeLabelComparison(a: string, b: string): number {
  defaultCollator ??= new Intl.Collator();
  return defaultCollator.compare(a, b);
}

/** Sibling order with the given label comparison: order, then label, then id by code units. */
export function siblingOrderWith(compareLabels: LabelComparison): NodeComparison {
  return (a, b) => a.order - b.order || compareLabels(a.label, b.label) || compareCodeUnits(a.id, b.id);
}

export const siblingOrder: NodeComparison = siblingOrderWith(localeLabelComparison);

/** Nodes by parent id (null for the top level), each list in sibling order. */
export function groupByParent<T extends AnyNode>(nodes: readonly T[], order: NodeComparison = siblingOrder): Map<string | null, T[]> {
  const groups = new Map<string | null, T[]>();
  for (const [parentId, places] of placesByParent(nodes, order)) groups.set(parentId, places.map((place) => nodes[place]!));
  return groups;
}

/** The places of the nodes in their list, by parent id (null for the top level), each list in sibling order. */
export function placesByParent(nodes: readonly AnyNode[], order: NodeComparison = siblingOrder): Map<string | null, number[]> {
  const groups = new Map<string | null, number[]>();
  for (let place = 0; place < nodes.length; place++) {
    const parentId = nodes[place]!.parentId;
    const group = groups.get(parentId);
    if (group) group.push(place);
    else groups.set(parentId, [place]);
  }
  const byNode = (a: number, b: number) => order(nodes[a]!, nodes[b]!);
  // Catalogs mostly list siblings in their order already; JavaScriptCore's sort would compare them
  // all the same, and a sort keeps equal ones as they are.
  for (const group of groups.values()) if (!inOrder(group, byNode)) group.sort(byNode);
  return groups;
}

function inOrder(places: readonly number[], compare: (a: number, b: number) => number): boolean {
  for (let i = 1; i < places.length; i++) if (compare(places[i - 1]!, places[i]!) > 0) return false;
  return true;
}
