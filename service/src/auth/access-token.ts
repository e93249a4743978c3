// Access tokens: "<base64url payload>.<base64url HMAC-SHA256>" over a JSON payload
// {sub: accountId, dev: deviceId, exp: epoch ms}. Stateless, so the sync socket
// can check them without a database round trip; lifetime is short (15 minutes).
import { createHmac, timingSafeEqual } from 'node:crypto';

export interface AccessClaims {
  accountId: string;
  deviceId: string;
  expiresAt: number;
}

export const ACCESS_TOKEN_TTL_MS = 15 * 60 * 1000;

function sign(secret: Buffer, payload: string): string {
  return createHmac('sha256', secret).update(payload).digest('base64url');
}

export function issueAccessToken(
  secret: Buffer,
  claims: { accountId: string; deviceId: string },
  now = Date.now(),
  ttlMs = ACCESS_TOKEN_TTL_MS,
): string {
  const payload = Buffer.from(JSON.stringify({ sub: claims.accountId, dev: claims.deviceId, exp: now + ttlMs })).toString('base64url');
  return `${payload}.${sign(secret, payload)}`;
}

/** Unpadded base64url: the one spelling `issueAccessToken` writes. */
const BASE64URL = /^[A-Za-z0-9_-]+$/;

export function verifyAccessToken(secret: Buffer, token: string, now = Date.now()): AccessClaims | null {
  const dot = token.indexOf('.');
  if (dot <= 0 || dot !== token.lastIndexOf('.')) return null;
  const payload = token.slice(0, dot);
  if (!BASE64URL.test(payload)) return null;
  // The signature is compared as text: decoding first would let padding,
  // stray characters or other final bits stand for the same bytes.
  const given = Buffer.from(token.slice(dot + 1), 'utf8');
  const expected = Buffer.from(sign(secret, payload), 'utf8');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  let body: unknown;
  try {
    body = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
  } catch {
    return null;
  }
  if (typeof body !== 'object' || body === null) return null;
  const { sub, dev, exp } = body as Record<string, unknown>;
  if (typeof sub !== 'string' || typeof dev !== 'string' || typeof exp !== 'number') return null;
  if (exp <= now) return null;
  return { accountId: sub, deviceId: dev, expiresAt: exp };
}
