// Cross-origin rules: the desktop windows (a custom-scheme origin), the browser
// build and the development server may call the REST interface with
// credentials; any other origin gets no CORS headers, so browsers withhold the
// answer from it.
import type { IncomingMessage, ServerResponse } from 'node:http';

const ALLOWED_METHODS = 'GET, POST, DELETE';
const ALLOWED_HEADERS = 'content-type, authorization';
/** Answer headers the interface reads besides the always-visible ones. */
const EXPOSED_HEADERS = 'retry-after';

/** Adds the CORS headers for an allowed origin; answers preflights. Returns true when the request was a preflight. */
export function applyCors(req: IncomingMessage, res: ServerResponse, allowed: ReadonlySet<string>): boolean {
  const origin = req.headers.origin;
  res.setHeader('vary', 'Origin');
  const ok = typeof origin === 'string' && allowed.has(origin);
  if (ok) {
    res.setHeader('access-control-allow-origin', origin);
    res.setHeader('access-control-allow-credentials', 'true');
    res.setHeader('access-control-expose-headers', EXPOSED_HEADERS);
  }
  if (req.method === 'OPTIONS') {
    if (ok) {
      res.setHeader('access-control-allow-methods', ALLOWED_METHODS);
      res.setHeader('access-control-allow-headers', ALLOWED_HEADERS);
      res.setHeader('access-control-max-age', '600');
    }
    res.writeHead(204);
    res.end();
    return true;
  }
  return false;
}
