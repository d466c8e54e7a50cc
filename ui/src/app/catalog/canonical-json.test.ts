import { describe, expect, it } from 'vitest';
import { canonicalJson, formatNumber } from './canonical-json';
import { checksumInput, encodeUtf8, sha256Hex } from './checksum';

describe('canonicalJson', () => {
  it.each([
    [100, '100'],
    [1.5, '1.5'],
    [0.000001, '0.000001'],
    [1e-7, '1e-7'],
    [1e21, '1e+21'],
    [1.23e22, '1.23e+22'],
    [123456789012345680000, '123456789012345680000'],
    [-0, '0'],
    [-2.5e-8, '-2.5e-8'],
    [0.1 + 0.2, '0.30000000000000004'],
  ])('writes the number %s as %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });

  it.each([NaN, Infinity, -Infinity])('refuses %s', (value) => {
    expect(() => canonicalJson({ a: [value] })).toThrow('Non-finite number');
  });

  it.each([
    ['"\\/é😀', '"\\"\\\\/é😀"'],
    ['\b\t\n\f\r\u0000\u001f\u007f', '"\\b\\t\\n\\f\\r\\u0000\\u001f\u007f"'],
    ['a\ud800b\udc00', '"a\\ud800b\\udc00"'],
    ['\u2028\u2029', '"\u2028\u2029"'],
  ])('escapes text %j exactly', (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it('sorts members by UTF-16 code units and leaves out absent ones', () => {
    const value = { b: 1, a: undefined, '\uffff': 2, '𝄞': 3, '10': 4, '9': 5, A: null, nested: [undefined, { z: 1, y: 2 }] };
    expect(canonicalJson(value)).toBe('{"10":4,"9":5,"A":null,"b":1,"nested":[null,{"y":2,"z":1}],"𝄞":3,"\uffff":2}');
  });

  it.each([
    ['many names', ''],
    ['many names and index-like ones', '7'],
  ])('writes values with %s the same way', (_case, extraName) => {
    const names = Array.from({ length: 70 }, (_, i) => `k${String(i).padStart(2, '0')}`);
    const value = Object.fromEntries([...names, extraName].filter(Boolean).reverse().map((name) => [name, [name]]));
    const expected = [...(extraName ? [extraName] : []), ...names].map((name) => `"${name}":["${name}"]`).join(',');
    expect(canonicalJson({ b: value, a: 1 })).toBe(`{"a":1,"b":{${expected}}}`);
  });

  // In-memory values the engine's own writer would treat differently: it calls toJSON, drops
  // members holding functions and lists integer-like names first.
  it.each([
    [{ b: { toJSON: () => 'x', a: 1 } }, '{"b":{"a":1,"toJSON":null}}'],
    [{ when: new Date(0), list: [() => 1] }, '{"list":[null],"when":{}}'],
    [{ z: { 2: 'two', 10: 'ten', a: [1] } }, '{"z":{"10":"ten","2":"two","a":[1]}}'],
  ])('writes %o without the native writer’s own rules', (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it('keeps an own "__proto__" member that JSON.parse created', () => {
    expect(canonicalJson(JSON.parse('{"b":1,"__proto__":{"x":1}}'))).toBe('{"__proto__":{"x":1},"b":1}');
  });

  it('is the same for texts that differ only in member order, white space and number spelling', () => {
    const a = JSON.parse('{"a": 1.50, "b": [1e2, "\\u00e9"]}');
    const b = JSON.parse('{"b":[100,"é"],"a":1.5}');
    expect(canonicalJson(a)).toBe(canonicalJson(b));
  });
});

describe('checksum', () => {
  it('matches vectors computed independently', async () => {
    // printf '%s' '{"catalogId":"tools","content":{"documents":[],"name":"Tools","nodes":[],"records":[]},"schemaVersion":1}' | sha256sum
    const simple = checksumInput(1, 'tools', { nodes: [], name: 'Tools', records: [], documents: [] });
    expect(simple).toBe('{"catalogId":"tools","content":{"documents":[],"name":"Tools","nodes":[],"records":[]},"schemaVersion":1}');
    expect(await sha256Hex(simple)).toBe('75a4a85a8e6c692e3f40be50f1c5423c141594f83fa0729a21c151ad87578f07');
  });

  it('covers parsed values, escapes and "__proto__" exactly', async () => {
    // printf '%s' '{"catalogId":"c-1","content":{"":"ok","__proto__":{"x":1},"documents":[],"extra":[1.5,100,0.000001,1e-7,1e+21,0,null,true,"\u0001\b\t\n\f\r\"\\/\ud800"],"name":"Café","nodes":[],"records":[],"𝄞":"é"},"schemaVersion":1}' | sha256sum
    const received = String.raw`{ "𝄞": "\u00e9", "records": [], "nodes": [], "name": "Caf\u00e9", "__proto__": {"x": 1.0},
      "extra": [1.50, 1e2, 1E-6, 0.0000001, 1000000000000000000000, -0, null, true, "\u0001\b\t\n\f\r\"\\\/\uD800"],
      "documents": [], "": "ok" }`;
    const input = checksumInput(1, 'c-1', JSON.parse(received));
    expect(input).toBe(
      String.raw`{"catalogId":"c-1","content":{"":"ok","__proto__":{"x":1},"documents":[],"extra":[1.5,100,0.000001,1e-7,1e+21,0,null,true,"\u0001\b\t\n\f\r\"\\/\ud800"],"name":"Café","nodes":[],"records":[],"𝄞":"é"},"schemaVersion":1}`,
    );
    expect(await sha256Hex(input)).toBe('e46a540e59b57e6c0772b00d6c32939264184fca010f8aca71fbf3d90501d68b');
  });

  it('encodes each text exactly, whether or not it fits the buffer of the text before', () => {
    const texts = ['a'.repeat(40), 'é€😀', 'short', 'ü'.repeat(30), 'x'.repeat(10) + '😀\ud800', '', 'b'.repeat(41)];
    for (const text of texts) expect(Array.from(encodeUtf8(text))).toEqual(Array.from(new TextEncoder().encode(text)));
  });

  it('encodes a long text in pieces exactly, with pairs and lone surrogates where pieces meet', () => {
    const piece = 1 << 16;
    const texts = [
      'a'.repeat(piece - 1) + '😀' + 'b'.repeat(piece),
      'a'.repeat(piece - 1) + '\ud800' + 'c'.repeat(10),
      'ü'.repeat(3 * piece + 5),
      'x'.repeat(2 * piece) + '€'.repeat(piece),
    ];
    // Where the two encodings first differ, or their length when they are the same.
    const sameUpTo = (a: Uint8Array, b: Uint8Array) => {
      let at = 0;
      while (at < a.length && a[at] === b[at]) at++;
      return at;
    };
    for (const text of texts) {
      const expected = new TextEncoder().encode(text);
      const encoded = encodeUtf8(text);
      expect([encoded.length, sameUpTo(encoded, expected)]).toEqual([expected.length, expected.length]);
    }
  });
});
