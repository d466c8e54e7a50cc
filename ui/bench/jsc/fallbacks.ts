// What the page uses from the browser and the jsc shell lacks, written plainly in JavaScript. Each
// stands in only where the engine has none: the webview has all of them natively, and in the shell
// the figures that rest on them (text encoding, hashing) are upper bounds of what the page takes.
declare const print: (...values: unknown[]) => void;

const scope = globalThis as Record<string, unknown>;

/** The names of the APIs stood in for here, for the figures to say. */
export const standIns: string[] = [];

function standIn(name: string, missing: boolean, install: () => void): void {
  if (!missing) return;
  install();
  standIns.push(name);
}

standIn('console', scope['console'] === undefined, () => {
  scope['console'] = { log: print, info: print, warn: print, error: print, debug: print };
});
standIn('queueMicrotask', scope['queueMicrotask'] === undefined, () => {
  scope['queueMicrotask'] = (task: () => void) => void Promise.resolve().then(task);
});

function encodeInto(text: string, target: Uint8Array): { read: number; written: number } {
  let written = 0;
  let read = 0;
  // Most of a catalog is ASCII: a byte a character, in a loop of its own.
  const asciiEnd = Math.min(text.length, target.length);
  for (let code = 0; read < asciiEnd && (code = text.charCodeAt(read)) < 0x80; read++) target[written++] = code;
  for (; read < text.length; read++) {
    let code = text.charCodeAt(read);
    let units = 1;
    if (code >= 0xd800 && code < 0xdc00 && read + 1 < text.length) {
      const low = text.charCodeAt(read + 1);
      if (low >= 0xdc00 && low < 0xe000) {
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        units = 2;
      }
    }
    if (code >= 0xd800 && code < 0xe000) code = 0xfffd; // a lone surrogate
    const size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (written + size > target.length) break;
    if (size === 1) {
      target[written++] = code;
    } else if (size === 2) {
      target[written++] = 0xc0 | (code >> 6);
      target[written++] = 0x80 | (code & 63);
    } else if (size === 3) {
      target[written++] = 0xe0 | (code >> 12);
      target[written++] = 0x80 | ((code >> 6) & 63);
      target[written++] = 0x80 | (code & 63);
    } else {
      target[written++] = 0xf0 | (code >> 18);
      target[written++] = 0x80 | ((code >> 12) & 63);
      target[written++] = 0x80 | ((code >> 6) & 63);
      target[written++] = 0x80 | (code & 63);
    }
    read += units - 1;
  }
  return { read, written };
}

class FallbackTextEncoder {
  readonly encoding = 'utf-8';
  encode(text = ''): Uint8Array {
    const bytes = new Uint8Array(text.length * 3);
    return bytes.slice(0, encodeInto(text, bytes).written);
  }
  encodeInto(text: string, target: Uint8Array): { read: number; written: number } {
    return encodeInto(text, target);
  }
}

// Code units are gathered in a plain array: JavaScriptCore's apply() reads one several times faster
// than a typed array.
const UNITS_PER_PIECE = 8192;

class FallbackTextDecoder {
  readonly encoding = 'utf-8';
  private readonly units = new Array<number>(UNITS_PER_PIECE).fill(0);

  decode(input: ArrayBufferView | ArrayBuffer = new Uint8Array(0)): string {
    const bytes = input instanceof ArrayBuffer ? new Uint8Array(input) : new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    const { units } = this;
    const piece = (length: number) => String.fromCharCode.apply(null, length === UNITS_PER_PIECE ? units : units.slice(0, length));
    let text = '';
    let length = 0;
    for (let i = 0; i < bytes.length; ) {
      if (length === UNITS_PER_PIECE) {
        text += piece(length);
        length = 0;
      }
      const lead = bytes[i]!;
      const size = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
      if (size === 0 || i + size > bytes.length) {
        units[length++] = 0xfffd;
        i++;
        continue;
      }
      let code = size === 1 ? lead : lead & (0xff >> (size + 1));
      for (let k = 1; k < size; k++) code = (code << 6) | (bytes[i + k]! & 63);
      i += size;
      if (code >= 0x10000) {
        // A pair is never split between two pieces.
        if (length + 2 > UNITS_PER_PIECE) {
          text += piece(length);
          length = 0;
        }
        code -= 0x10000;
        units[length++] = 0xd800 + (code >> 10);
        units[length++] = 0xdc00 + (code & 0x3ff);
      } else {
        units[length++] = code;
      }
    }
    return text + piece(length);
  }
}

const K = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
  0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
  0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
  0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
  0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
  0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

// The webview digests on a thread of its own; the stand-in gives the thread back between pieces,
// so that the longest-stretch figures measure the page, not the stand-in. Digests asked for side
// by side run one after another, as on that one thread: pieces of many, each on its own timer,
// would otherwise come between two turns of the page all at once.
const DIGEST_PIECE_BYTES = 1 << 18;
let digesting: Promise<unknown> = Promise.resolve();

function sha256(data: Uint8Array): Promise<ArrayBuffer> {
  // The input is copied when the digest is asked for, as the webview's digest does.
  const copy = data.slice();
  const digest = digesting.then(() => sha256Now(copy));
  digesting = digest.catch(() => undefined);
  return digest;
}

async function sha256Now(data: Uint8Array): Promise<ArrayBuffer> {
  const total = Math.ceil((data.length + 9) / 64) * 64;
  const padded = new Uint8Array(total);
  padded.set(data);
  padded[data.length] = 0x80;
  const view = new DataView(padded.buffer);
  view.setUint32(total - 8, Math.floor(data.length / 0x20000000));
  view.setUint32(total - 4, (data.length * 8) >>> 0);
  const h = new Int32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
  const w = new Int32Array(64);
  // A plain function hashes each piece; this one only waits between them.
  for (let from = 0; from < total; from += DIGEST_PIECE_BYTES) {
    if (from > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    hashBlocks(view, from, Math.min(from + DIGEST_PIECE_BYTES, total), h, w);
  }
  const digest = new DataView(new ArrayBuffer(32));
  h.forEach((word, i) => digest.setInt32(4 * i, word));
  return digest.buffer;
}

// Written for the engine's optimising tiers: the state in locals, words read byte by byte from the
// padded input, no destructuring.
function hashBlocks(view: DataView, from: number, to: number, h: Int32Array, w: Int32Array): void {
  const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  let h0 = h[0]!, h1 = h[1]!, h2 = h[2]!, h3 = h[3]!, h4 = h[4]!, h5 = h[5]!, h6 = h[6]!, h7 = h[7]!;
  for (let block = from; block < to; block += 64) {
    for (let t = 0, at = block; t < 16; t++, at += 4) {
      w[t] = (bytes[at]! << 24) | (bytes[at + 1]! << 16) | (bytes[at + 2]! << 8) | bytes[at + 3]!;
    }
    for (let t = 16; t < 64; t++) {
      const x = w[t - 15]!;
      const y = w[t - 2]!;
      const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
      const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
      w[t] = (w[t - 16]! + s0 + w[t - 7]! + s1) | 0;
    }
    let a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, hh = h7;
    for (let t = 0; t < 64; t++) {
      const s1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const choice = (e & f) ^ (~e & g);
      const t1 = (hh + s1 + choice + K[t]! + w[t]!) | 0;
      const s0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const majority = (a & b) ^ (a & c) ^ (b & c);
      const t2 = (s0 + majority) | 0;
      hh = g;
      g = f;
      f = e;
      e = (d + t1) | 0;
      d = c;
      c = b;
      b = a;
      a = (t1 + t2) | 0;
    }
    h0 = (h0 + a) | 0;
    h1 = (h1 + b) | 0;
    h2 = (h2 + c) | 0;
    h3 = (h3 + d) | 0;
    h4 = (h4 + e) | 0;
    h5 = (h5 + f) | 0;
    h6 = (h6 + g) | 0;
    h7 = (h7 + hh) | 0;
  }
  h[0] = h0;
  h[1] = h1;
  h[2] = h2;
  h[3] = h3;
  h[4] = h4;
  h[5] = h5;
  h[6] = h6;
  h[7] = h7;
}

/** Enough of a URL for the link checks: the scheme and the host. */
class FallbackUrl {
  readonly protocol: string;
  readonly hostname: string;
  constructor(readonly href: string) {
    const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):(.*)$/s.exec(href.trim());
    if (!scheme) throw new TypeError(`Invalid URL: ${href}`);
    this.protocol = `${scheme[1]!.toLowerCase()}:`;
    const authority = /^\/\/([^/?#]*)/.exec(scheme[2]!);
    this.hostname = authority ? authority[1]!.replace(/^.*@/, '').replace(/:\d*$/, '').toLowerCase() : '';
  }
}

standIn('TextEncoder', scope['TextEncoder'] === undefined, () => (scope['TextEncoder'] = FallbackTextEncoder));
standIn('TextDecoder', scope['TextDecoder'] === undefined, () => (scope['TextDecoder'] = FallbackTextDecoder));
standIn('URL', scope['URL'] === undefined, () => (scope['URL'] = FallbackUrl));
const nativeCrypto = scope['crypto'] as Crypto | undefined;
standIn('crypto.subtle', nativeCrypto?.subtle?.digest === undefined, () => {
  // Defined rather than assigned: a page outside a secure context has a read-only crypto without subtle.
  Object.defineProperty(scope, 'crypto', {
    configurable: true,
    value: {
      subtle: {
        digest: async (algorithm: string, data: ArrayBufferView) => {
          if (algorithm !== 'SHA-256') throw new Error(`${algorithm} is not available`);
          return sha256(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
        },
      },
      getRandomValues:
        nativeCrypto?.getRandomValues.bind(nativeCrypto) ??
        (<T extends Uint8Array>(values: T) => {
          for (let i = 0; i < values.length; i++) values[i] = Math.floor(Math.random() * 256);
          return values;
        }),
    },
  });
});
