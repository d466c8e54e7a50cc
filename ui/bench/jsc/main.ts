// The page's benchmarks in the jsc shell: the same figures as under Node, in JavaScriptCore.
import './fallbacks';
import { searchFigures, storeFigures } from '../figures';

declare const print: (...values: unknown[]) => void;

const engine = 'JavaScriptCore';
searchFigures(engine, print)
  .then(() => storeFigures(engine, print))
  .catch((failure: unknown) => print(`benchmark failed: ${failure instanceof Error ? failure.stack : String(failure)}`));
