// A native side for the tests whose every answer the test gives by hand, in any order it likes.
import type { Bridge } from '../shell/bridge';

export interface PendingCall {
  command: string;
  args: unknown[];
  resolve(value: unknown): void;
  reject(failure: unknown): void;
}

const commands = [
  'settingsGet', 'settingsUpdate', 'accessibilityStatus', 'updateStatus', 'checkUpdate', 'installUpdate',
  'pairingStart', 'pairingPoll', 'pairingCancel', 'copySupportDetails', 'openLegal', 'openLogFolder', 'quit',
  'dismiss', 'startDragging',
] as const;

export type HandCommand = (typeof commands)[number];

export class FakeHandBridge {
  /** Every call made so far, answered or not, in call order. */
  readonly calls: PendingCall[] = [];
  private readonly waiting: PendingCall[] = [];

  readonly bridge: Pick<Bridge, HandCommand>;

  constructor() {
    const methods = commands.map((command) => [
      command,
      (...args: unknown[]) =>
        new Promise((resolve, reject) => {
          const call = { command, args, resolve, reject };
          this.calls.push(call);
          this.waiting.push(call);
        }),
    ]);
    this.bridge = Object.fromEntries(methods) as unknown as Pick<Bridge, HandCommand>;
  }

  /** Takes the oldest unanswered call of `command`; fails the test when there is none. */
  take(command: HandCommand): PendingCall {
    const at = this.waiting.findIndex((call) => call.command === command);
    if (at < 0) throw new Error(`no pending ${command} call`);
    return this.waiting.splice(at, 1)[0]!;
  }

  /** Answers the oldest unanswered call of `command` and lets the page react. */
  async answer(command: HandCommand, value: unknown = null): Promise<PendingCall> {
    const call = this.take(command);
    call.resolve(value);
    await settle();
    return call;
  }

  async refuse(command: HandCommand, failure: unknown): Promise<PendingCall> {
    const call = this.take(command);
    call.reject(failure);
    await settle();
    return call;
  }

  pending(command: HandCommand): number {
    return this.waiting.filter((call) => call.command === command).length;
  }

  count(command: HandCommand): number {
    return this.calls.filter((call) => call.command === command).length;
  }
}

/** Lets every promise reaction already queued run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
