// The content of a snapshot text whose scan proved it canonical, read from the places the scan
// noted: its elements are parsed a few at a time and kept where the forms they are given accept
// them. Free of the schemas, so that a worker can read a content with the plain checks alone.
import { isPlainObject, plainInfo, plainNode, plainRecord } from './plain-elements';
import type { ReceivedForm, ReceivedLayout, ReceivedMember } from './received-scan';
import type { AnyNode, CatalogInfo, CatalogRecord } from './schemas';
import { allSteps, endsStep, type Steps } from './turns';

/** A snapshot's content as parsed: its three lists, and whatever else it holds. */
export interface ReceivedContent {
  nodes: unknown[];
  records: unknown[];
  documents: unknown[];
  [member: string]: unknown;
}

export interface Accepted<T> {
  elements: T[];
  dropped: number;
}

/** Keeps each node that has a form and whose parent was accepted before it. */
export function* acceptedNodes(elements: readonly unknown[], form: (element: unknown) => AnyNode | undefined): Steps<Accepted<AnyNode>> {
  const acceptedIds = new Set<string>();
  const nodes: AnyNode[] = [];
  for (let i = 0; i < elements.length; i++) {
    if (endsStep(i)) yield;
    const node = form(elements[i]);
    if (!node || (node.parentId !== null && !acceptedIds.has(node.parentId))) continue;
    acceptedIds.add(node.id);
    nodes.push(node);
  }
  return { elements: nodes, dropped: elements.length - nodes.length };
}

export function* acceptedValid<T>(elements: readonly unknown[], validate: (element: unknown) => T | undefined): Steps<Accepted<T>> {
  const kept: T[] = [];
  for (let i = 0; i < elements.length; i++) {
    if (endsStep(i)) yield;
    const valid = validate(elements[i]);
    if (valid !== undefined) kept.push(valid);
  }
  return { elements: kept, dropped: elements.length - kept.length };
}

// How many characters of elements a step parses: a short stretch of the thread each.
const PARSE_PIECE = 1 << 15;

/**
 * The elements whose spans the scan noted, a few at a time, each given to `share` as it is parsed.
 * Each is parsed from a slice of the text as it stands: JavaScriptCore parses a new text written
 * around a slice (a list of several elements) at about half the speed.
 */
export function* parsedElements(text: string, spans: ArrayLike<number>, share?: (element: unknown) => void): Steps<unknown[]> {
  const elements: unknown[] = [];
  let stepStart = spans[0]!;
  for (let k = 0; k < spans.length; k += 2) {
    const end = spans[k + 1]!;
    const element: unknown = JSON.parse(text.slice(spans[k], end));
    share?.(element);
    elements.push(element);
    if (end - stepStart >= PARSE_PIECE && k + 2 < spans.length) {
      stepStart = spans[k + 2]!;
      yield;
    }
  }
  return elements;
}

/** The members of a node whose texts its siblings and cousins repeat. */
const REPEATED_NODE_MEMBERS = ['kind', 'parentId', 'icon'];

/**
 * Makes the texts that a catalog's nodes repeat one copy each, node by node as they are parsed:
 * their kinds, parents, icons, keywords and actions' members. Each parse makes copies of its own,
 * which the page holds as long as the catalog and its collector marks one by one; equal texts are
 * interchangeable, so nothing else changes.
 */
export function nodeTextSharer(): (element: unknown) => void {
  const texts = new Map<string, string>();
  const shareAll = (values: Record<string, unknown> | unknown[], names: Iterable<string | number>) => {
    const members = values as Record<string | number, unknown>;
    for (const name of names) {
      const value = members[name];
      if (typeof value !== 'string') continue;
      const first = texts.get(value);
      if (first === undefined) texts.set(value, value);
      else members[name] = first;
    }
  };
  return (element) => {
    if (!isPlainObject(element)) return;
    shareAll(element, REPEATED_NODE_MEMBERS);
    const { keywords, action } = element;
    if (Array.isArray(keywords)) shareAll(keywords, keywords.keys());
    if (isPlainObject(action)) shareAll(action, Object.keys(action));
  };
}

const CONTENT_LISTS = ['documents', 'nodes', 'records'] as const;
export type ContentList = (typeof CONTENT_LISTS)[number];

/** The name of a member of the content. */
export function memberName(text: string, member: ReceivedMember): string {
  return text.slice(member.nameStart + 1, member.nameEnd - 1);
}

/** The member spans of the three lists, in the text's order; undefined when one is missing or no list. */
export function contentLists(text: string, layout: ReceivedLayout): ReceivedMember[] | undefined {
  const lists = layout.filter((member) => (CONTENT_LISTS as readonly string[]).includes(memberName(text, member)));
  return lists.length === CONTENT_LISTS.length && lists.every((list) => text.charCodeAt(list.valueStart) === 0x5b) ? lists : undefined;
}

/** The content's members with its three lists left empty, to be filled from their elements. */
export function contentWithoutLists(text: string, { head, end }: ReceivedForm, lists: readonly ReceivedMember[]): ReceivedContent {
  let written = '';
  let from = head.length;
  for (const list of lists) {
    written += `${text.slice(from, list.valueStart)}[]`;
    from = list.valueEnd;
  }
  return JSON.parse(written + text.slice(from, end)) as ReceivedContent;
}

/** Marks an element that only the schemas can decide on. */
const UNDECIDED = Symbol('undecided');

function decided<T>(check: (element: unknown) => T | undefined): (element: unknown) => T {
  return (element) => {
    const checked = check(element);
    if (checked === undefined) throw UNDECIDED;
    return checked;
  };
}

/** The accepted elements, or undefined where any of them is less plain than the plain checks take: only the schemas can say then whether it is kept. */
function* plainOnlySteps<T>(accepted: Steps<Accepted<T>>): Steps<T[] | undefined> {
  try {
    return (yield* accepted).elements;
  } catch (error) {
    if (error === UNDECIDED) return undefined;
    throw error;
  }
}

/**
 * A list's elements parsed from its text in one go, where nothing else waits on the thread: a
 * worker. Quicker than element by element, since each parse of its own costs a slice and a call.
 */
function listElements(text: string, lists: readonly ReceivedMember[], name: ContentList): unknown[] {
  const list = lists.find((member) => memberName(text, member) === name)!;
  return JSON.parse(text.slice(list.valueStart, list.valueEnd)) as unknown[];
}

// What the plain checks alone take of a canonical content (its lists as `contentLists` finds them),
// for a worker that has no schemas; its documents are left unread.

/** The catalog's own members. */
export function plainInfoOf(text: string, form: ReceivedForm, lists: readonly ReceivedMember[]): CatalogInfo | undefined {
  return plainInfo(contentWithoutLists(text, form, lists));
}

/** The records, every one of them. */
export function plainRecords(text: string, lists: readonly ReceivedMember[]): CatalogRecord[] | undefined {
  return allSteps(plainOnlySteps(acceptedValid(listElements(text, lists, 'records'), decided(plainRecord))));
}

/** The plain checks' nodes, and whether they are every node just as it parses: none rebuilt, none left out. */
export interface PlainNodes {
  nodes: AnyNode[];
  asParsed: boolean;
}

/** The nodes that it accepts. */
export function plainNodes(text: string, lists: readonly ReceivedMember[]): PlainNodes | undefined {
  const elements = listElements(text, lists, 'nodes');
  const nodes = allSteps(plainOnlySteps(acceptedNodes(elements, decided(plainNode))));
  return nodes && { nodes, asParsed: nodes.length === elements.length && nodes.every((node, i) => node === elements[i]) };
}
