import type { InterfaceError } from './types';

// Turns whatever was thrown into a report that names no directory, host or query of the page's
// scripts and carries only characters the native side accepts.

const namePattern = /^[A-Za-z][A-Za-z0-9_.$]{0,59}$/;
const codePattern = /^[a-z0-9/_-]{1,60}$/;
const framePattern = /^[A-Za-z0-9_$.<>()[\]/:@ -]{1,200}$/;
const functionPattern = /^[A-Za-z0-9_$.<>[\] ]{1,80}$/;
const fileNamePattern = /^[A-Za-z0-9_.$@<>-]{1,80}$/;
const maxFrames = 20;

export interface FrameLocation {
  file: string;
  line: string;
  column: string;
}

export function shapeInterfaceError(value: unknown): InterfaceError {
  const thrown = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const { name, code, stack } = thrown;
  const shapedName = typeof name === 'string' && namePattern.test(name) ? name : 'Error';
  const frames = parseStackFrames(typeof stack === 'string' ? stack : undefined);
  return typeof code === 'string' && codePattern.test(code)
    ? { name: shapedName, code, frames }
    : { name: shapedName, frames };
}

/** V8 writes "at fn (file:line:col)"; JavaScriptCore and Gecko write "fn@file:line:col". */
export function parseStackFrames(stack: string | undefined): string[] {
  if (!stack) return [];
  const lines = stack.split('\n');
  const readLine = lines.some((line) => /^\s*at\s/.test(line)) ? v8Frame : atSignFrame;
  const frames: string[] = [];
  for (const line of lines) {
    const frame = readLine(line);
    if (frame !== null && framePattern.test(frame)) frames.push(frame);
    if (frames.length === maxFrames) break;
  }
  return frames;
}

function v8Frame(line: string): string | null {
  const match = /^\s*at\s+(.*)$/.exec(line);
  if (!match) return null;
  let rest = match[1].trim();
  let fn: string | undefined;
  const call = /^(.*?) \((.*)\)$/.exec(rest);
  if (call) {
    fn = call[1];
    rest = call[2];
  }
  const place = /^(.*):(\d+):(\d+)$/.exec(rest);
  if (place) return frameText(fn, { file: place[1], line: place[2], column: place[3] });
  return frameText(call ? fn : rest);
}

function atSignFrame(line: string): string | null {
  const match = /^\s*(.*?)@(.*):(\d+):(\d+)\s*$/.exec(line);
  if (!match) return null;
  return frameText(match[1] || undefined, { file: match[2], line: match[3], column: match[4] });
}

export function frameText(fn: string | undefined, location?: FrameLocation): string | null {
  const name = (fn ?? '').trim();
  const usable = functionPattern.test(name);
  const label = usable ? `at ${name}` : 'at <anonymous>';
  if (!location) return usable ? label : null;
  const place = `${frameFileName(location.file)}:${location.line}:${location.column}`;
  return usable ? `${label} (${place})` : `at ${place}`;
}

export function frameFileName(file: string): string {
  const address = file.split(/[?#]/, 1)[0];
  const base = address.slice(Math.max(address.lastIndexOf('/'), address.lastIndexOf('\\')) + 1);
  return fileNamePattern.test(base) ? base : 'unknown';
}
