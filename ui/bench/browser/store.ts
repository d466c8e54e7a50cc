// The store figures in a page of a browser engine: a module that awaits its work at the top level,
// prints its lines through console.log and ends with FINISHED, so that a runner which waits for the
// line (headless Chromium) and one which waits for the module (the desktop's webview) both relay them.
import { storeFigures } from '../figures';

export const FINISHED = 'store benchmark finished';

const engine = navigator.userAgent.includes('Chrome/') ? 'V8' : 'JavaScriptCore';
try {
  await storeFigures(engine, console.log);
} catch (failure: unknown) {
  console.log(`benchmark failed: ${failure instanceof Error ? failure.stack : String(failure)}`);
  throw failure;
} finally {
  console.log(FINISHED);
}
