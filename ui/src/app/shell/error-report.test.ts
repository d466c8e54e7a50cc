import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { frameFileName, frameText, parseStackFrames, shapeInterfaceError } from './error-report';

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');

describe('shapeInterfaceError', () => {
  it.each([
    ['a thrown text', 'boom', { name: 'Error', frames: [] }],
    ['null', null, { name: 'Error', frames: [] }],
    ['a name with a blank', { name: 'Bad Name' }, { name: 'Error', frames: [] }],
    ['a name starting with a digit', { name: '1abc' }, { name: 'Error', frames: [] }],
    ['a name of 60 characters', { name: 'A'.repeat(60) }, { name: 'A'.repeat(60), frames: [] }],
    ['a name of 61 characters', { name: 'A'.repeat(61) }, { name: 'Error', frames: [] }],
    ['a code with capitals', { name: 'ApiError', code: 'E_FAIL' }, { name: 'ApiError', frames: [] }],
    ['a path-like code', { name: 'ApiError', code: 'network/timeout' }, { name: 'ApiError', code: 'network/timeout', frames: [] }],
    ['a non-text stack', { name: 'Oops', stack: 12 }, { name: 'Oops', frames: [] }],
  ])('shapes %s', (_case, value, report) => {
    expect(shapeInterfaceError(value)).toStrictEqual(report);
  });

  it('keeps the key order name, code, frames', () => {
    const error = Object.assign(new TypeError('x'), { code: 'net' });
    expect(Object.keys(shapeInterfaceError(error))).toEqual(['name', 'code', 'frames']);
    expect(Object.keys(shapeInterfaceError(new RangeError('x')))).toEqual(['name', 'frames']);
  });

  it('reads the name and stack of a real error', () => {
    const report = shapeInterfaceError(new TypeError('no'));
    expect(report.name).toBe('TypeError');
    expect(report.frames[0]).toMatch(/^at .*error-report\.test\.ts:\d+:\d+\)?$/);
  });
});

describe('parseStackFrames', () => {
  it('reads a V8 stack as node printed it', () => {
    expect(parseStackFrames(fixture('v8-stack.txt'))).toEqual([
      'at main-F5LIT7H4.js:5:29',
      'at Array.map',
      'at main-F5LIT7H4.js:4:23',
      'at new Promise',
      'at CatalogStore.rebuild (main-F5LIT7H4.js:3:12)',
      'at syncCatalogs (main-F5LIT7H4.js:12:16)',
      'at main-F5LIT7H4.js:14:15',
      'at Array.map',
      'at main-F5LIT7H4.js:14:5',
      'at Script.runInContext (unknown:149:12)',
    ]);
  });

  it('reads a JavaScriptCore stack and skips native-code frames', () => {
    expect(parseStackFrames(fixture('jsc-stack.txt'))).toEqual([
      'at main-F5LIT7H4.js:4:26',
      'at syncCatalogs (main-F5LIT7H4.js:10:23)',
      'at main-F5LIT7H4.js:14:33',
      'at global code (main-F5LIT7H4.js:14:14)',
    ]);
  });

  it.each([
    ['a named V8 frame with a query', '    at Object.run (kivo://localhost/js/main.js?v=3:10:20)', 'at Object.run (main.js:10:20)'],
    ['a V8 frame with only a location', '    at a.js:1:2', 'at a.js:1:2'],
    ['a V8 native-code frame', '    at new Promise (<anonymous>)', 'at new Promise'],
    ['an at-sign frame', 'run@main.js:5:6', 'at run (main.js:5:6)'],
    ['an unusable function name', '    at f\u00fcr (main.js:5:6)', 'at main.js:5:6'],
    ['a Windows path', '    at load (C:\\kivo\\page\\main.js:7:8)', 'at load (main.js:7:8)'],
    ['a file name after a fragment', 'run@kivo://localhost/x.js#/a/b:1:1', 'at run (x.js:1:1)'],
  ])('reads %s', (_case, line, frame) => {
    expect(parseStackFrames(`Error: x\n${line}`)).toEqual([frame]);
  });

  it('gives no frames for an empty or unreadable stack', () => {
    expect(parseStackFrames(undefined)).toEqual([]);
    expect(parseStackFrames('')).toEqual([]);
    expect(parseStackFrames('Error: only a message\nand a second line')).toEqual([]);
    expect(parseStackFrames('    at \u00e9t\u00e9')).toEqual([]);
  });

  it('stops at 20 frames', () => {
    const stack = Array.from({ length: 50 }, (_, i) => `    at step${i} (main.js:${i + 1}:1)`).join('\n');
    const frames = parseStackFrames(stack);
    expect(frames).toHaveLength(20);
    expect(frames[19]).toBe('at step19 (main.js:20:1)');
  });

  it('reads every line in the V8 form once one line has it', () => {
    expect(parseStackFrames('run@main.js:1:1\n    at go (main.js:2:2)')).toEqual(['at go (main.js:2:2)']);
  });
});

describe('frameText and frameFileName', () => {
  it.each([
    ['run', undefined, 'at run'],
    ['  run  ', undefined, 'at run'],
    ['', undefined, null],
    ['x'.repeat(81), undefined, null],
    ['x'.repeat(81), { file: 'a.js', line: '1', column: '2' }, 'at a.js:1:2'],
    ['Foo.<anonymous>', { file: 'a.js', line: '1', column: '2' }, 'at Foo.<anonymous> (a.js:1:2)'],
  ])('frameText(%j, %j) is %j', (fn, location, text) => {
    expect(frameText(fn, location)).toBe(text);
  });

  it.each([
    ['kivo://localhost/assets/main-F5LIT7H4.js', 'main-F5LIT7H4.js'],
    ['main.js?v=3', 'main.js'],
    ['https://user:secret@host.test/p/app.js#frag', 'app.js'],
    ['node:vm', 'unknown'],
    ['kivo://localhost/', 'unknown'],
    ['kivo://localhost/datei-\u00fc.js', 'unknown'],
    [`${'a'.repeat(78)}.js`, 'unknown'],
  ])('frameFileName(%j) is %j', (file, name) => {
    expect(frameFileName(file)).toBe(name);
  });
});
