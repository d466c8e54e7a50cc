// The page's benchmarks in JavaScriptCore: the same figures as under Node, in the jsc shell
// (bench/jsc/run.mjs) or in the webview (bench/webview/run.mjs). Both run it as a module and count it
// done, or failed, when its evaluation settles.
import { standIns } from './fallbacks';
import { indexBuildFigures, searchFigures, storeFigures, verifyFigures } from '../figures';

/** The smallest step the clock takes: the webview's is coarser than the shell's. */
function clockStep(): number {
  let step = Infinity;
  for (let sample = 0; sample < 5; sample++) {
    const start = performance.now();
    let now = start;
    while (now === start) now = performance.now();
    step = Math.min(step, now - start);
  }
  return step;
}

const engine = typeof document === 'undefined' ? 'JavaScriptCore' : 'WebKitGTK';
const log = (line: string) => console.log(line);
log(`[${engine}] stand-ins: ${standIns.join(', ') || 'none'}; performance.now() step ${clockStep().toFixed(3)} ms`);
// First, so the index build is the first of the engine's run, as in its own file under Node.
await indexBuildFigures(engine, log);
await searchFigures(engine, log);
await verifyFigures(engine, log);
await storeFigures(engine, log);
