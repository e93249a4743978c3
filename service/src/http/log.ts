// Request log: method, path without its query, status and time. Queries,
// headers and bodies are never written: they carry sign-in tokens,
// access_token, cookies and refresh tokens.
import type { IncomingMessage, ServerResponse } from 'node:http';

export type LogSink = (line: string) => void;

export function logRequests(req: IncomingMessage, res: ServerResponse, sink: LogSink): void {
  const started = process.hrtime.bigint();
  const path = safePath(req.url ?? '/');
  res.on('finish', () => {
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    sink(`${req.method ?? '?'} ${path} ${res.statusCode} ${ms.toFixed(1)}ms`);
  });
}

function safePath(url: string): string {
  const q = url.search(/[?#]/);
  const path = q < 0 ? url : url.slice(0, q);
  return path.length > 200 ? path.slice(0, 200) + '…' : path;
}
