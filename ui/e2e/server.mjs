// Serves the built page on loopback with the content security policy the desktop host sends.
import { createHash } from 'node:crypto';
import { readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

const mediaTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};

/** The policy as the native build embeds it, from the one data file both read. */
export function hostPolicy(policyText) {
  const policy = policyText.trim();
  if (!policy) throw new Error('the policy file is empty');
  return policy;
}

/** The entry page may also run its own script, named by its SHA-256. */
export function entryPolicy(policy, distDir) {
  const index = readFileSync(join(distDir, 'index.html'), 'utf8');
  const script = /<script src="([^"]+)" type="module"><\/script>/.exec(index);
  if (!script) throw new Error('index.html names no module script');
  const digest = createHash('sha256').update(readFileSync(join(distDir, script[1]))).digest('base64');
  const directive = "script-src 'self'";
  const at = policy.indexOf(directive) + directive.length;
  return `${policy.slice(0, at)} 'sha256-${digest}'${policy.slice(at)}`;
}

/** `extra` maps further paths to script texts the tests load from the page's own origin. */
export function startServer({ distDir, policy, extra = {} }) {
  const entry = entryPolicy(policy, distDir);
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const file = path === '/' ? '/index.html' : normalize(path);
    const headers = { 'Content-Security-Policy': file === '/index.html' ? entry : policy };
    if (file in extra) {
      response.writeHead(200, { ...headers, 'Content-Type': 'text/javascript' });
      response.end(extra[file]);
      return;
    }
    const full = join(distDir, file);
    if (!full.startsWith(distDir) || !existsSync(full)) {
      response.writeHead(404, headers);
      response.end();
      return;
    }
    response.writeHead(200, { ...headers, 'Content-Type': mediaTypes[extname(full)] ?? 'application/octet-stream' });
    response.end(readFileSync(full));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
