// The store figures in a page of a browser engine: a plain module that prints its lines through
// console.log and ends with FINISHED, so any runner that loads a module into a page (headless
// Chromium here, the desktop's webview elsewhere) can relay them.
import { storeFigures } from '../figures';

export const FINISHED = 'store benchmark finished';

const engine = navigator.userAgent.includes('Chrome/') ? 'V8' : 'JavaScriptCore';
storeFigures(engine, console.log)
  .catch((failure: unknown) => console.log(`benchmark failed: ${failure instanceof Error ? failure.stack : String(failure)}`))
  .finally(() => console.log(FINISHED));
