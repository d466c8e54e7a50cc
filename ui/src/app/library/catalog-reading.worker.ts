// The page's worker for reading cached catalogs (reading-answers.ts), which would otherwise hold the
// page's thread while they are checked and indexed.
import { ReadingAnswers, type ReadingAnswer, type ReadingMessage } from './reading-answers';

// The worker's own scope, declared here since the page's types describe a window.
const scope = globalThis as unknown as {
  addEventListener(type: 'message', listener: (event: MessageEvent<ReadingMessage>) => void): void;
  postMessage(message: ReadingAnswer, transfer: ArrayBuffer[]): void;
};

const answers = new ReadingAnswers((message, transfer) => scope.postMessage(message, transfer));
scope.addEventListener('message', (event) => void answers.received(event.data));
