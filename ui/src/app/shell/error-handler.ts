import type { ErrorHandler as FrameworkErrorHandler } from '@angular/core';
import type { Bridge } from './bridge';
import { shapeInterfaceError } from './error-report';
import type { InterfaceError } from './types';

const maxReportsPerPage = 5;

function reportKey(report: InterfaceError): string {
  return `${report.name}|${report.code ?? ''}|${report.frames[0] ?? ''}`;
}

/**
 * Logs every failure nobody handled and reports the first few distinct ones. The set of sent keys
 * lives as long as the page, so an error repeated in a loop costs one report.
 */
export class ErrorHandler implements FrameworkErrorHandler {
  readonly #sent = new Set<string>();
  readonly #bridge: Bridge | null;

  /** `bridge` is null when no desktop host is there to take reports. */
  constructor(bridge: Bridge | null) {
    this.#bridge = bridge;
  }

  handleError(value: unknown): void {
    console.error(value);
    try {
      this.report(value);
    } catch {
      // Reporting must never raise a second failure from inside the handler.
    }
  }

  private report(value: unknown): void {
    const report = shapeInterfaceError(value);
    const key = reportKey(report);
    if (this.#sent.size >= maxReportsPerPage || this.#sent.has(key)) return;
    this.#sent.add(key);
    // Refused in the toast window by the permission list; nothing useful can be done about it.
    this.#bridge?.reportError(report).catch(() => undefined);
  }
}
