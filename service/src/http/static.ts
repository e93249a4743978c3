// Hosting of the browser build (app/dist) with its hosting rules: every page
// path that names no file is answered with the start page and status 200 (so
// the interface's routes survive a reload), fingerprinted files under /assets/
// may be kept for a year, and every HTML page carries the security policy. A
// missing file where only files live (under /assets/, the site icon) is a 404:
// a start page in place of a script or an icon only hides the fault.
//
// The build writes Brotli and gzip copies beside its larger files
// ("startup-….js.br", "….js.gz"). A browser that accepts one of them gets it,
// Brotli first, with `Content-Encoding`; every answer for a file that has
// copies says `Vary: Accept-Encoding`, so no cache hands a copy to a browser
// that did not ask for it.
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

/** Copies the build writes beside a file, in the order they are preferred. */
const COPIES = [
  { encoding: 'br', suffix: '.br' },
  { encoding: 'gzip', suffix: '.gz' },
] as const;

/**
 * Whether `Accept-Encoding` accepts the encoding: named with a q-value above
 * 0, or not named and covered by a "*" above 0.
 */
function accepts(header: string | undefined, encoding: string): boolean {
  let wildcard = false;
  for (const part of (header ?? '').split(',')) {
    const [name = '', ...params] = part.split(';').map((p) => p.trim().toLowerCase());
    const q = params.find((p) => p.startsWith('q='));
    const weight = q === undefined ? 1 : Number(q.slice(2));
    const accepted = Number.isFinite(weight) && weight > 0;
    if (name === encoding) return accepted;
    if (name === '*') wildcard = accepted;
  }
  return wildcard;
}

function sizeOf(file: string): number | null {
  try {
    const stat = statSync(file);
    return stat.isFile() ? stat.size : null;
  } catch {
    return null;
  }
}

/** What to send for a file: the file itself or its best accepted copy, and whether it has copies at all. */
function representation(file: string, acceptEncoding: string | undefined): { path: string; encoding?: string; varies: boolean } {
  let varies = false;
  for (const { encoding, suffix } of COPIES) {
    if (sizeOf(file + suffix) === null) continue;
    varies = true;
    if (accepts(acceptEncoding, encoding)) return { path: file + suffix, encoding, varies };
  }
  return { path: file, varies };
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
      const sent = representation(file, req.headers['accept-encoding']);
      if (sent.encoding) headers['content-encoding'] = sent.encoding;
      if (sent.varies) headers['vary'] = 'Accept-Encoding';
      if (ext === '.html') {
        headers['content-security-policy'] = contentPolicy(publicOrigin());
        // The sign-in return page holds a token in its address: never pass it on.
        headers['referrer-policy'] = 'no-referrer';
        const body = readFileSync(sent.path);
        headers['content-length'] = String(body.length);
        res.writeHead(200, headers);
        res.end(req.method === 'HEAD' ? undefined : body);
        return true;
      }
      headers['content-length'] = String(statSync(sent.path).size);
      res.writeHead(200, headers);
      if (req.method === 'HEAD') res.end();
      else createReadStream(sent.path).pipe(res);
      return true;
    },
  };
}
