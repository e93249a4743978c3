// The one place where requests to the service are formed, and where their
// outcomes become the failure words that callers branch on:
//   401 "unauthorized", 403 "forbidden", 409 "conflict", any other non-2xx
//   "failed" (with its status kept, so a caller can tell a refusal from a
//   passing server trouble), and "offline" when no answer came at all.
// Every request has a time-out: a hung connection ends as "offline" and never
// holds up sign-out or token renewal. No retry, and no refresh-and-retry on 401.
import type { AccessGrant } from '@quillory/protocol';
import { SERVICE_ORIGIN } from './settings';

export type ApiFailure = 'unauthorized' | 'forbidden' | 'conflict' | 'failed' | 'offline';

export interface ApiRequest {
  path: string;
  method: 'GET' | 'POST' | 'DELETE';
  body?: unknown;
  accessToken?: string;
  /** Overrides the default time-out. */
  timeoutMs?: number;
}

export type ApiResult =
  | { ok: true; body?: unknown; status: number }
  | { ok: false; failure: ApiFailure; status?: number; body?: unknown; retryAfterSeconds?: number };

/** Time limits of the account side; changed only by tests. */
export const timeouts = { requestMs: 15_000, lockWaitMs: 30_000 };

/** True for statuses that say "try again later" rather than "this request is wrong". */
export function isTransientStatus(status: number | undefined): boolean {
  return status !== undefined && (status === 429 || status >= 500);
}

export function failureForStatus(status: number): ApiFailure {
  if (status === 401) return 'unauthorized';
  if (status === 403) return 'forbidden';
  if (status === 409) return 'conflict';
  return 'failed';
}

/** A signal that aborts after `ms`; also the body read is bounded by it. */
export function timeoutSignal(ms: number): AbortSignal {
  if (typeof AbortSignal.timeout === 'function') return AbortSignal.timeout(ms);
  const controller = new AbortController();
  setTimeout(() => controller.abort(new DOMException('timed out', 'TimeoutError')), ms);
  return controller.signal;
}

export async function apiRequest(request: ApiRequest): Promise<ApiResult> {
  const headers: Record<string, string> = {};
  const hasBody = request.body !== undefined;
  if (hasBody) headers['content-type'] = 'application/json';
  if (request.accessToken !== undefined) headers.authorization = `Bearer ${request.accessToken}`;
  const signal = timeoutSignal(request.timeoutMs ?? timeouts.requestMs);
  let response: Response;
  let text: string;
  try {
    response = await fetch(SERVICE_ORIGIN + request.path, {
      method: request.method,
      headers,
      credentials: 'include',
      signal,
      ...(hasBody ? { body: JSON.stringify(request.body) } : {}),
    });
    text = await response.text();
  } catch {
    return { ok: false, failure: 'offline' };
  }
  if (response.status < 200 || response.status > 299) {
    const retryAfterSeconds = parseRetryAfter(response.headers.get('retry-after'));
    return {
      ok: false,
      failure: failureForStatus(response.status),
      status: response.status,
      ...parseBody(text),
      ...(retryAfterSeconds !== undefined ? { retryAfterSeconds } : {}),
    };
  }
  return { ok: true, status: response.status, ...parseBody(text) };
}

/**
 * Seconds until a refused request may be tried again, from a Retry-After
 * header: a number of seconds or an HTTP date. Absent when the header is
 * missing or unreadable.
 */
export function parseRetryAfter(value: string | null, now = Date.now()): number | undefined {
  if (value === null) return undefined;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text);
  const at = Date.parse(text);
  if (Number.isNaN(at)) return undefined;
  return Math.max(0, Math.ceil((at - now) / 1000));
}

/**
 * What a request that got no answer at all means for the user: "offline"
 * when the device has no network, "unreachable" when it has one but the
 * service did not answer (stopped, or blocked on the way).
 */
export type ConnectionProblem = 'offline' | 'unreachable';

export function connectionProblem(): ConnectionProblem {
  const nav = (globalThis as { navigator?: { onLine?: boolean } }).navigator;
  return nav?.onLine === false ? 'offline' : 'unreachable';
}

export function unreachableText(): string {
  return `Can't reach the Quillory service at ${SERVICE_ORIGIN}.`;
}

/** "in 45 seconds", "in 1 minute", "in 3 hours": when a refused request may be tried again. */
export function retryWhenText(seconds: number | undefined): string {
  if (seconds === undefined) return 'later';
  const plural = (n: number, unit: string) => `in ${n} ${unit}${n === 1 ? '' : 's'}`;
  if (seconds < 60) return plural(Math.max(1, seconds), 'second');
  if (seconds < 90 * 60) return plural(Math.ceil(seconds / 60), 'minute');
  return plural(Math.ceil(seconds / 3600), 'hour');
}

function parseBody(text: string): { body?: unknown } {
  if (text === '') return {};
  try {
    return { body: JSON.parse(text) as unknown };
  } catch {
    return {};
  }
}

/** The sync socket's address for an access token: /sync on the service, ws(s), token in the query. */
export function syncSocketUrl(accessToken: string, origin: string = SERVICE_ORIGIN): string {
  const url = new URL('/sync', origin);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.searchParams.set('access_token', accessToken);
  return url.toString();
}

/** A field of a value of unknown shape, or undefined. Never throws. */
export function readField(value: unknown, key: string): unknown {
  if (typeof value !== 'object' || value === null) return undefined;
  return Object.prototype.hasOwnProperty.call(value, key) ? (value as Record<string, unknown>)[key] : undefined;
}

export function readText(value: unknown, key: string): string | undefined {
  const v = readField(value, key);
  return typeof v === 'string' ? v : undefined;
}

export function readNumber(value: unknown, key: string): number | undefined {
  const v = readField(value, key);
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

export function parseAccessGrant(body: unknown): AccessGrant | undefined {
  const userId = readText(body, 'userId');
  const deviceId = readText(body, 'deviceId');
  const accessToken = readText(body, 'accessToken');
  const accessExpiresAt = readNumber(body, 'accessExpiresAt');
  if (userId === undefined || deviceId === undefined || accessToken === undefined || accessExpiresAt === undefined) {
    return undefined;
  }
  return { userId, deviceId, accessToken, accessExpiresAt };
}
