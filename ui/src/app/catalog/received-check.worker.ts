// The page's worker for the checks of received snapshot texts (received-scan.ts), which would
// otherwise hold the page's thread while catalogs are read.
import { CheckAnswers, type CheckAnswer, type CheckMessage } from './received-scan';

// The worker's own scope, declared here since the page's types describe a window.
const scope = globalThis as unknown as {
  addEventListener(type: 'message', listener: (event: MessageEvent<CheckMessage>) => void): void;
  postMessage(message: CheckAnswer, transfer: ArrayBuffer[]): void;
};

const answers = new CheckAnswers((message, transfer) => scope.postMessage(message, transfer));
scope.addEventListener('message', (event) => void answers.received(event.data));
