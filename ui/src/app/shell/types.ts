import '../catalog/zod-config';
import * as z from 'zod/mini';

// Shapes of what the native commands answer and the events carry. Event payloads arrive untyped,
// so the ones the page acts on are checked before use.

export const launcherModeSchema = z.enum(['launcher', 'settings']);
export type LauncherMode = z.infer<typeof launcherModeSchema>;

export const launcherOpenPayloadSchema = z.object({
  mode: launcherModeSchema,
  hasTarget: z.boolean(),
});
export type LauncherOpenPayload = z.infer<typeof launcherOpenPayloadSchema>;

export const toastPayloadSchema = z.object({
  message: z.string(),
  tone: z.enum(['info', 'error']),
});
export type ToastPayload = z.infer<typeof toastPayloadSchema>;

export const updateStatusSchema = z.object({
  configured: z.boolean(),
  managed: z.boolean(),
  available: z.boolean(),
  version: z.nullable(z.string()),
});
export type UpdateStatus = z.infer<typeof updateStatusSchema>;

export type Theme = 'system' | 'light' | 'dark';
export type InsertMethod = 'auto' | 'type' | 'paste';

export interface AppInfo {
  version: string;
  platform: string;
  debug: boolean;
  adminUrl: string;
  updaterConfigured: boolean;
  shortcutError: string | null;
  configError: string | null;
  mode: LauncherMode;
  /** The launcher face is showing: with `hasTarget`, the "launcher:open" a late page missed. */
  launcherVisible: boolean;
  hasTarget: boolean;
}

export interface SettingsView {
  shortcut: string;
  insertMethod: InsertMethod;
  theme: Theme;
  terminalPrograms: string[];
  launchAtLoginDefaulted: boolean;
  errorReports: boolean;
  launchAtLogin: boolean;
  lastProgram: string | null;
  lastProgramIsTerminal: boolean;
}

export interface SettingsPatch {
  shortcut?: string | null;
  insertMethod?: InsertMethod | null;
  theme?: Theme | null;
  launchAtLogin?: boolean | null;
  terminalPrograms?: string[] | null;
  errorReports?: boolean | null;
}

export interface AccountStatus {
  signedIn: boolean;
  email: string | null;
  uid: string | null;
  deviceId: string | null;
}

export interface AccessibilityStatus {
  required: boolean;
  granted: boolean;
}

export interface PairingStarted {
  pairingId: string;
  userCode: string;
  verificationUrl: string;
  expiresAt: string;
  intervalSeconds: number;
}

export type PairingPollStatus = 'pending' | 'approved' | 'denied' | 'expired';

export interface ApiResponse {
  status: number;
  body: string;
}

export type FailureReason =
  | 'noTarget'
  | 'targetClosed'
  | 'focusChanged'
  | 'elevatedTarget'
  | 'permissionRequired'
  | 'terminal'
  | 'unsupported'
  | 'keysHeld'
  | 'inputFailed';

export type InsertOutcome =
  | { result: 'inserted'; method: 'type' | 'paste'; clipboardPreserved: boolean }
  | { result: 'copied'; reason: FailureReason; detail: string }
  | { result: 'failed'; detail: string };

export interface InterfaceError {
  name: string;
  code?: string;
  frames: string[];
}

/** The error value of a failed `api_request`. */
export interface CommandError {
  code: string;
  message: string;
}
