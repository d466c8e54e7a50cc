import { describe, expect, it } from 'vitest';
import { allSteps } from './turns';
import { nodeTextSharer, parsedElements } from './received-content';

/** The elements written as a list, with the spans of each as the scan notes them. */
function laidOut(elements: readonly string[]): [string, number[]] {
  let text = '[';
  const spans: number[] = [];
  for (const element of elements) {
    if (spans.length > 0) text += ',';
    spans.push(text.length, text.length + element.length);
    text += element;
  }
  return [`${text}]`, spans];
}

describe('nodes parsed with their repeated texts shared', () => {
  it('parse to the same values as nodes parsed alone, whatever their shape', () => {
    const action = (id: string, parentId: string, extra = '') =>
      `{"action":{"text":"{{title}}","type":"insertText"${extra}},"id":"${id}","keywords":["bolt","steel","${id}"],"kind":"action","label":"${id}","order":1,"parentId":"${parentId}"}`;
    const elements = [
      '{"id":"f","kind":"folder","label":"F","order":0,"parentId":null,"icon":"box"}',
      action('a1', 'f'),
      action('a2', 'f', ',"documentId":"d1"'),
      '{"id":"g","kind":"folder","label":"G","order":0,"parentId":"f","icon":"box"}',
      // Shapes the checks refuse or leave to the schemas, which sharing must leave as they are.
      '{"id":"k","kind":7,"keywords":["x",3,null,["y"]],"action":["insertText"],"parentId":"f"}',
      '{"id":"p","action":{"__proto__":"insertText","type":{"nested":"insertText"}},"keywords":{"0":"bolt"}}',
      '"bolt"',
      'null',
      '[{"kind":"action"}]',
    ];
    const [text, spans] = laidOut(elements);
    const alone = allSteps(parsedElements(text, spans));
    const shared = allSteps(parsedElements(text, spans, nodeTextSharer()));
    expect(shared).toEqual(alone);
    expect(shared).toEqual(elements.map((element) => JSON.parse(element)));
  });
});
