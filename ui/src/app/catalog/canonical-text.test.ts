import { describe, expect, it } from 'vitest';
import { canonicalJson } from './canonical-json';
import { allSteps } from './turns';
import { canonicalTextSteps, isCanonicalText, type ObjectLayout } from './canonical-text';

const whole = (text: string) => isCanonicalText(text, 0, text.length);

describe('isCanonicalText', () => {
  it.each([
    ['texts with every kind of escape', ['"\\/é😀', '\b\t\n\f\r\u0000\u000b\u001f\u007f', '\u2028', '']],
    ['numbers', [0, -0, 1.5, -2.5e-8, 1e-7, 0.000001, 1e21, 123456789012345680000, 2 ** 53 + 2, 0.1 + 0.2]],
    ['names sorted by code units', { '10': 1, '9': 2, A: 3, a: 4, ab: 5, '\n': 6, '': 7, '𝄞': 8, '\uffff': 9 }],
    ['nesting and empty containers', { a: [[], {}, [null, true, false]], b: { c: { d: [{}] } } }],
    ['an own "__proto__" member', JSON.parse('{"__proto__":{"x":1},"b":"y"}')],
  ])('recognises the canonical text of %s', (_case, value) => {
    expect(whole(canonicalJson(value))).toBe(true);
  });

  it.each([
    ['white space', '{"a": 1}'],
    ['white space around', ' [1]'],
    ['members out of order', '{"b":1,"a":2}'],
    ['a member given twice', '{"a":1,"a":2}'],
    ['names whose escapes sort them otherwise', '{"a":1,"\\n":2}'],
    ['a trailing zero', '1.50'],
    ['an exponent spelled otherwise', '1e2'],
    ['an upper-case exponent', '1E+21'],
    ['negative zero', '-0'],
    ['a leading zero', '01'],
    ['a plus sign', '+1'],
    ['an escaped slash', '"\\/"'],
    ['a needless unicode escape', '"\\u0041"'],
    ['a unicode escape for a short one', '"\\u000a"'],
    ['upper-case hexadecimal', '"\\u001F"'],
    ['a raw control character', '"\u0001"'],
    ['a raw lone surrogate', '"\ud800"'],
    ['an escaped surrogate', '"\\ud83d\\ude00"'],
    ['a trailing comma', '[1,]'],
    ['a missing value', '{"a":}'],
    ['an unclosed text', '"abc'],
    ['an unclosed container', '[[1]'],
    ['a cut literal', 'tru'],
    ['two values', '1,2'],
    ['nothing', ''],
  ])('refuses %s', (_case, text) => {
    expect(whole(text)).toBe(false);
  });

  // Decimals are checked by their digits where that is enough; the engine's own spelling decides.
  it.each([
    '0.5', '-0.5', '1.25', '100.01', '0.000001', '0.0000001', '0.00001234', '-0.000001', '0.1234567890123456', '0.123456789012345',
    '12345678901234.5', '123456789012345.6', '999999999999999.9', '9007199254740993.5', '0.30000000000000004', '1.50', '1.0', '-0.0',
    '01.5', '-01.5', '00.5', '.5', '5.', '-.5', '1.5e3', '1.5.5', '1-.5', '0.1e-7', '+0.5', '--0.5', '4.35', '2.675', '1.005',
  ])('takes the decimal %s as the engine writes it', (spelling) => {
    expect(whole(spelling)).toBe(String(Number(spelling)) === spelling);
    expect(whole(`[${spelling},1]`)).toBe(String(Number(spelling)) === spelling);
  });

  it('reads only the given range', () => {
    expect(isCanonicalText('x{"a":[1]}y', 1, 10)).toBe(true);
    expect(isCanonicalText('{"a":"b"}', 0, 7)).toBe(false);
    expect(isCanonicalText('[1]]', 0, 3)).toBe(true);
    expect(isCanonicalText('"a\\"', 0, 3)).toBe(false);
  });

  it('follows deep nesting without running out of stack', () => {
    expect(whole('['.repeat(500_000) + ']'.repeat(500_000))).toBe(true);
    expect(whole('{"a":'.repeat(100_000) + '1' + '}'.repeat(100_000))).toBe(true);
  });

  it('gives the same answer when read in steps across pieces of a long text', () => {
    const long = canonicalJson({ items: Array.from({ length: 40_000 }, (_, i) => ({ id: `item${i}`, label: `Item ${i}`, order: i })) });
    const broken = long.slice(0, -3) + '},]}';
    for (const [text, expected] of [[long, true], [broken, false]] as const) {
      const steps = canonicalTextSteps(text, 0, text.length);
      let yields = 0;
      let next = steps.next();
      for (; !next.done; next = steps.next()) yields++;
      expect(yields).toBeGreaterThan(3);
      expect(next.value).toBe(expected);
    }
  });

  it('notes where each member of the scanned object and each element of its list members lies', () => {
    const text = 'x' + canonicalJson({ a: [1, { b: [2] }, 'x', []], b: { c: [3] }, d: [], e: '\n' }) + 'y';
    const layout: ObjectLayout = [];
    expect(allSteps(canonicalTextSteps(text, 1, text.length - 1, layout))).toBe(true);
    const spans = (flat: number[]) => flat.flatMap((at, i) => (i % 2 === 0 ? [text.slice(at, flat[i + 1])] : []));
    expect(layout.map((member) => [text.slice(member.nameStart, member.nameEnd), text.slice(member.valueStart, member.valueEnd), spans(member.elements)])).toEqual([
      ['"a"', '[1,{"b":[2]},"x",[]]', ['1', '{"b":[2]}', '"x"', '[]']],
      ['"b"', '{"c":[3]}', []],
      ['"d"', '[]', []],
      ['"e"', '"\\n"', []],
    ]);
  });
});
