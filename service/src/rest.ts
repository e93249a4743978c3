// The REST interface's routing: which handler answers which method and path.
// Paths that are not the service's own fall through to the browser build.
//
// Cross-site requests: a page of another origin on the same site (another
// port of this host) would send the session cookie with its requests. Every
// JSON route therefore takes only "application/json" bodies, which a page can
// send to another origin only after a CORS preflight that other origins fail;
// and a request that changes anything is refused when its Origin names an
// origin that is neither allowed nor this service itself.
import type { IncomingMessage, ServerResponse } from 'node:http';
import * as account from './account/routes.js';
import * as oauth from './auth/oauth.js';
import * as auth from './auth/routes.js';
import * as idp from './dev/idp.js';
import * as mail from './dev/mail-page.js';
import { postMint } from './dev/test-mint.js';
import { applyCors } from './http/cors.js';
import { DatabaseBusyError, whenUnlocked } from './database.js';
import { hasJsonBody, HttpError, sendError } from './http/respond.js';
import type { StaticSite } from './http/static.js';
import type { RestDeps } from './rest-deps.js';

type Handler = (req: IncomingMessage, res: ServerResponse, d: RestDeps, url: URL, params: string[]) => void | Promise<void>;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
  /** Offered only while development mail and sign-in are on / only with the test switch. */
  only?: 'dev' | 'mint';
  /** The body is JSON: other content types are refused. */
  json?: true;
}

const SEGMENT = '([^/]+)';
const routes: Route[] = [
  { method: 'GET', pattern: /^\/auth\/oauth\/providers$/, handler: (q, s, d) => oauth.getProviders(q, s, d) },
  { method: 'GET', pattern: new RegExp(`^/auth/oauth/${SEGMENT}/start$`), handler: (q, s, d, u, p) => oauth.getStart(q, s, d, p[0]!, u) },
  {
    method: 'GET',
    pattern: new RegExp(`^/auth/oauth/${SEGMENT}/callback$`),
    handler: (q, s, d, u, p) => oauth.getCallback(q, s, d, p[0]!, u),
  },
  { method: 'POST', json: true, pattern: /^\/auth\/magic-link$/, handler: auth.postMagicLink },
  { method: 'POST', json: true, pattern: /^\/auth\/verify$/, handler: auth.postVerify },
  { method: 'POST', json: true, pattern: /^\/auth\/refresh$/, handler: auth.postRefresh },
  { method: 'POST', json: true, pattern: /^\/auth\/logout$/, handler: auth.postLogout },
  { method: 'GET', pattern: /^\/me$/, handler: account.getMe },
  { method: 'POST', pattern: /^\/me\/deletion$/, handler: account.postDeletion },
  { method: 'DELETE', pattern: /^\/me\/deletion$/, handler: account.deleteDeletion },
  { method: 'GET', pattern: /^\/devices$/, handler: account.getDevices },
  { method: 'DELETE', pattern: new RegExp(`^/devices/${SEGMENT}$`), handler: (q, s, d, _u, p) => account.deleteDevice(q, s, d, p[0]!) },
  { method: 'GET', pattern: /^\/exports$/, handler: account.getExports },
  { method: 'POST', pattern: /^\/exports$/, handler: account.postExport },
  {
    method: 'GET',
    pattern: new RegExp(`^/exports/${SEGMENT}/download$`),
    handler: (q, s, d, _u, p) => account.getExportDownload(q, s, d, p[0]!),
  },
  { method: 'GET', pattern: /^\/dev\/mail$/, handler: mail.getMailPage, only: 'dev' },
  { method: 'GET', pattern: /^\/dev\/mail\/latest$/, handler: (q, s, d, u) => mail.getLatestMail(q, s, d, u), only: 'dev' },
  {
    method: 'GET',
    pattern: new RegExp(`^/dev/idp/${SEGMENT}/authorize$`),
    handler: (q, s, d, u, p) => idp.getAuthorize(q, s, d, p[0]!, u),
    only: 'dev',
  },
  {
    method: 'POST',
    pattern: new RegExp(`^/dev/idp/${SEGMENT}/decide$`),
    handler: (q, s, d, _u, p) => idp.postDecide(q, s, d, p[0]!),
    only: 'dev',
  },
  { method: 'POST', json: true, pattern: /^\/dev\/test\/mint$/, handler: postMint, only: 'mint' },
];

/** Paths that belong to the service; anything else is the browser build's. */
const SERVICE_PATH = /^\/(auth\/(oauth|magic-link|verify|refresh|logout)(\/|$)|me(\/|$)|devices(\/|$)|exports(\/|$)|dev(\/|$)|sync$)/;

const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

/**
 * No Origin (not a browser), an allowed origin, or one of this service's own
 * origins. "null" (a sandboxed or opaque page) is foreign, and so is every
 * origin that merely matches the request's own `Host`.
 */
function isOwnOrAllowedOrigin(req: IncomingMessage, allowed: ReadonlySet<string>, own: ReadonlySet<string>): boolean {
  const origin = req.headers.origin;
  return origin === undefined || allowed.has(origin) || own.has(origin);
}

export function createRestHandler(d: RestDeps, site: StaticSite) {
  const allowedOrigins = new Set(d.settings.corsOrigins);
  return async (req: IncomingMessage, res: ServerResponse): Promise<void> => {
    let url: URL;
    try {
      url = new URL(req.url ?? '/', 'http://service.invalid');
    } catch {
      sendError(res, 400, 'bad_request');
      return;
    }
    const path = url.pathname;
    try {
      if (SERVICE_PATH.test(path)) {
        if (applyCors(req, res, allowedOrigins)) return;
        const offered = routes.filter((r) => (r.only !== 'dev' || d.settings.devMode) && (r.only !== 'mint' || d.ctx.config.allowTestMint));
        const matching = offered.map((r) => ({ r, m: r.pattern.exec(path) })).filter((x) => x.m !== null);
        if (matching.length === 0) throw new HttpError(404, 'not_found');
        const hit = matching.find((x) => x.r.method === req.method);
        if (!hit) {
          res.setHeader('allow', [...new Set(matching.map((x) => x.r.method))].join(', '));
          throw new HttpError(405, 'method_not_allowed');
        }
        if (!SAFE_METHODS.has(req.method ?? '') && !isOwnOrAllowedOrigin(req, allowedOrigins, d.ctx.names.origins)) {
          throw new HttpError(403, 'forbidden_origin');
        }
        if (hit.r.json && !hasJsonBody(req)) throw new HttpError(415, 'unsupported_media_type');
        const params = hit.m!.slice(1).map((p) => decodeURIComponent(p));
        // A file locked by another process: the handler runs again once it is
        // free (its body is kept), while other requests are answered meanwhile.
        await whenUnlocked(() => hit.r.handler(req, res, d, url, params), {
          onWait: () => d.log?.(`database locked by another process: ${req.method} ${path} waits`),
        });
        return;
      }
      if (req.method !== 'GET' && req.method !== 'HEAD') throw new HttpError(405, 'method_not_allowed');
      if (!site.serve(req, res)) {
        res.writeHead(503, { 'content-type': 'text/plain; charset=utf-8' });
        res.end('The browser build is missing: run `npm run build -w app`.\n');
      }
    } catch (err) {
      if (err instanceof HttpError) sendError(res, err.status, err.code, err.headers);
      else if (err instanceof DatabaseBusyError) sendError(res, 503, 'busy', { 'retry-after': '1' });
      else if (err instanceof URIError) sendError(res, 400, 'bad_request');
      else {
        console.error('request failed:', err instanceof Error ? (err.stack ?? err.message) : String(err));
        sendError(res, 500, 'internal_error');
      }
    }
  };
}
