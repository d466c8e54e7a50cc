// The page's worker for reading cached catalogs (reading-answers.ts), which would otherwise hold the
// page's thread while they are checked and indexed.
import type { CheckMessage } from '../catalog/received-scan';
import { ReadingAnswers, type ReadingAnswer } from './reading-answers';

// The worker's own scope, declared here since the page's types describe a window.
const scope = globalThis as unknown as {
  addEventListener(type: 'message', listener: (event: MessageEvent<CheckMessage>) => void): void;
  postMessage(message: ReadingAnswer, transfer: ArrayBuffer[]): void;
};

const answers = new ReadingAnswers((message, transfer) => scope.postMessage(message, transfer));
scope.addEventListener('message', (event) => void answers.received(event.data));
