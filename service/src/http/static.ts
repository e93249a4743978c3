// Hosting of the browser build (app/dist) with its hosting rules: every page
// path that names no file is answered with the start page and status 200 (so
// the interface's routes survive a reload), fingerprinted files under /assets/
// may be kept for a year, and every HTML page carries the security policy. A
// missing file where only files live (under /assets/, the site icon) is a 404:
// a start page in place of a script or an icon only hides the fault.
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import path from 'node:path';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

const IMMUTABLE = 'public, max-age=31536000, immutable';

/** Paths that only ever name files, never pages of the interface. */
function isFilePath(urlPath: string): boolean {
  return urlPath.startsWith('/assets/') || urlPath === '/favicon.ico';
}
/** The two hosting files describe the rules for other hosts; they are not served. */
const HOSTING_FILES = new Set(['/_headers', '/_redirects']);

function contentPolicy(publicOrigin: string): string {
  const ws = publicOrigin.replace(/^http/, 'ws');
  const directives: Record<string, string> = {
    'base-uri': "'self'",
    'connect-src': unique(["'self'", 'http://127.0.0.1:3010', 'ws://127.0.0.1:3010', publicOrigin, ws]).join(' '),
    'default-src': "'self'",
    'font-src': "'self' data:",
    'img-src': "'self' data: blob:",
    'object-src': "'none'",
    'script-src': "'self'",
    'style-src': "'self' 'unsafe-inline'",
  };
  return Object.entries(directives)
    .map(([k, v]) => `${k} ${v}`)
    .join('; ');
}

function unique(list: string[]): string[] {
  return [...new Set(list)];
}

export interface StaticSite {
  /** Serves a GET or HEAD request; returns false when the build is missing. */
  serve(req: IncomingMessage, res: ServerResponse): boolean;
}

export function createStaticSite(root: string, publicOrigin: () => string): StaticSite {
  const rootWithSep = path.resolve(root) + path.sep;

  function fileFor(urlPath: string): string | null {
    let decoded: string;
    try {
      decoded = decodeURIComponent(urlPath);
    } catch {
      return null;
    }
    if (decoded.includes('\0') || HOSTING_FILES.has(decoded)) return null;
    const full = path.resolve(root, '.' + path.posix.normalize('/' + decoded));
    if (!full.startsWith(rootWithSep)) return null;
    try {
      return statSync(full).isFile() ? full : null;
    } catch {
      return null;
    }
  }

  return {
    serve(req, res) {
      const index = path.join(root, 'index.html');
      if (!existsSync(index)) return false;
      const urlPath = new URL(req.url ?? '/', 'http://x').pathname;
      const found = fileFor(urlPath);
      if (!found && isFilePath(urlPath)) {
        const body = 'Not found\n';
        res.writeHead(404, {
          'content-type': 'text/plain; charset=utf-8',
          'content-length': String(Buffer.byteLength(body)),
          'cache-control': 'no-cache',
          'x-content-type-options': 'nosniff',
        });
        res.end(req.method === 'HEAD' ? undefined : body);
        return true;
      }
      const file = found ?? index;
      const ext = path.extname(file);
      const headers: Record<string, string> = {
        'content-type': CONTENT_TYPES[ext] ?? 'application/octet-stream',
        'x-content-type-options': 'nosniff',
      };
      if (file !== index && urlPath.startsWith('/assets/')) headers['cache-control'] = IMMUTABLE;
      else headers['cache-control'] = 'no-cache';
      if (ext === '.html') {
        headers['content-security-policy'] = contentPolicy(publicOrigin());
        // The sign-in return page holds a token in its address: never pass it on.
        headers['referrer-policy'] = 'no-referrer';
        const body = readFileSync(file);
        headers['content-length'] = String(body.length);
        res.writeHead(200, headers);
        res.end(req.method === 'HEAD' ? undefined : body);
        return true;
      }
      headers['content-length'] = String(statSync(file).size);
      res.writeHead(200, headers);
      if (req.method === 'HEAD') res.end();
      else createReadStream(file).pipe(res);
      return true;
    },
  };
}
