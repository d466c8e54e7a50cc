import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Bridge } from './bridge';
import { ErrorHandler } from './error-handler';
import type { InterfaceError } from './types';

function failure(name: string, frame = 'render') {
  return { name, stack: `${name}: x\n    at ${frame} (kivo://localhost/main.js:1:2)` };
}

function fakeReportingBridge(reportError: () => Promise<void> = () => Promise.resolve()) {
  const spy = vi.fn((_report: InterfaceError) => reportError());
  return { spy, bridge: { reportError: spy } as unknown as Bridge };
}

describe('ErrorHandler', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it('logs every value and reports its shape once', () => {
    const { spy, bridge } = fakeReportingBridge();
    const handler = new ErrorHandler(bridge);
    for (let i = 0; i < 10; i++) handler.handleError(failure('TypeError'));
    expect(console.error).toHaveBeenCalledTimes(10);
    expect(spy).toHaveBeenCalledTimes(1);
    expect(spy).toHaveBeenCalledWith({ name: 'TypeError', frames: ['at render (main.js:1:2)'] });
  });

  it('sends at most five distinct reports per page', () => {
    const { spy, bridge } = fakeReportingBridge();
    const handler = new ErrorHandler(bridge);
    ['A', 'B', 'C', 'D', 'E', 'F', 'A'].forEach((name) => handler.handleError(failure(name)));
    expect(spy.mock.calls.map(([report]) => report.name)).toEqual(['A', 'B', 'C', 'D', 'E']);
  });

  it('tells errors apart by name, code and first frame', () => {
    const { spy, bridge } = fakeReportingBridge();
    const handler = new ErrorHandler(bridge);
    handler.handleError(failure('E'));
    handler.handleError({ ...failure('E'), code: 'net' });
    handler.handleError(failure('E', 'paint'));
    handler.handleError({ ...failure('E'), code: 'net' });
    handler.handleError({ ...failure('E'), message: 'other message' });
    expect(spy).toHaveBeenCalledTimes(3);
  });

  it('swallows a refused report and a failure while shaping', async () => {
    const refused = fakeReportingBridge(() => Promise.reject('Command report_error not allowed for window toast.'));
    const handler = new ErrorHandler(refused.bridge);
    const hostile = {
      get name(): string {
        throw new Error('getter');
      },
    };
    expect(() => handler.handleError(hostile)).not.toThrow();
    handler.handleError(failure('TypeError'));
    await Promise.resolve();
    expect(refused.spy).toHaveBeenCalledTimes(1);
  });

  it('drops reports when there is no host', () => {
    expect(() => new ErrorHandler(null).handleError(failure('TypeError'))).not.toThrow();
    expect(console.error).toHaveBeenCalledTimes(1);
  });
});
