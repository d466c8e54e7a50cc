// Loaded by the browser tests from the page's own origin: the page's bridge and error-text rule
// over whatever host object the window carries.
import { errorText } from '../src/app/shell/bridge';
import { NativeBridge } from '../src/app/shell/native-bridge';

type Operation = (...args: unknown[]) => Promise<unknown>;

const bridge = new NativeBridge(window.__KIVO_HOST__!);

/** Runs one bridge operation and gives its answer, or the sentence a screen would show for it. */
async function call(operation: keyof NativeBridge, ...args: unknown[]) {
  try {
    return { ok: await (bridge[operation] as Operation).apply(bridge, args) };
  } catch (failure) {
    return { text: errorText(failure) };
  }
}

Object.assign(window, { kivoProbe: { call } });
