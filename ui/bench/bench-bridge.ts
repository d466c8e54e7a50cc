// The native side as the store benchmark needs it: an in-memory cache folder and a canned service,
// with nothing from the test runner, so the same benchmark runs in any engine.
import type { ApiResponse, AccountStatus, UpdateStatus } from '../src/app/shell/types';
import type { StoreBridge } from '../src/app/store/catalog-updates';

const ACCOUNT: AccountStatus = { signedIn: true, email: 'ana@example.test', uid: 'u1', deviceId: 'd1' };

export class BenchBridge implements StoreBridge {
  readonly files = new Map<string, string>();
  readonly answers = new Map<string, () => Promise<ApiResponse>>();

  async accountStatus(): Promise<AccountStatus> {
    return ACCOUNT;
  }

  api(method: string, path: string): Promise<ApiResponse> {
    const answer = this.answers.get(`${method} ${path}`);
    if (!answer) return Promise.reject({ code: 'network', message: 'The service could not be reached.' });
    return answer();
  }

  async cacheRead(name: string): Promise<string | null> {
    return this.files.get(name) ?? null;
  }

  async cacheWrite(name: string, contents: string): Promise<void> {
    this.files.set(name, contents);
  }

  async cacheRemove(name: string): Promise<void> {
    this.files.delete(name);
  }

  async cacheList(): Promise<string[]> {
    return [...this.files.keys()].sort();
  }

  async signOut(): Promise<void> {}

  async checkUpdate(): Promise<UpdateStatus> {
    return { configured: true, managed: false, available: false, version: null };
  }

  updateStatus(): Promise<UpdateStatus> {
    return this.checkUpdate();
  }

  serve(method: string, path: string, body: unknown): void {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    this.answers.set(`${method} ${path}`, async () => ({ status: 200, body: text }));
  }
}
