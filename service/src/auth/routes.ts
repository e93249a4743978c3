// Sign-in by e-mail link, verification of sign-in tokens, renewal of access
// tokens and the end of a browser session.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AccessGrant, ErrorAnswer, LogoutRequest, MagicLinkRequest, RefreshRequest, VerifyRequest } from '@quillory/protocol';
import { findOrCreateAccount, isValidEmail, normaliseEmail } from '../account/accounts.js';
import { deviceAvailable, isDeviceActive, registerDevice, touchDevice } from '../account/devices.js';
import { HttpError, readJsonObject, sendEmpty, sendJson } from '../http/respond.js';
import { clientAddress } from '../http/client-address.js';
import { readCookie } from '../http/cookies.js';
import type { RestDeps } from '../rest-deps.js';
import { issueAccessToken, ACCESS_TOKEN_TTL_MS } from './access-token.js';
import { issueRefreshToken, revokeFamilyOf, rotateRefreshToken, type RefreshKind } from './refresh-tokens.js';
import { clearSessionCookie, sessionCookie, SESSION_COOKIE } from './session-cookie.js';
import { consumeSignInToken, issueSignInToken, nextRequestAllowedAt, peekSignInToken } from './sign-in-tokens.js';

/** Links per e-mail address, and per client address whatever the e-mail addresses, in one window. */
const LINKS_PER_ADDRESS = 5;
export const LINKS_PER_CLIENT = 20;
const LINK_WINDOW_MS = 10 * 60 * 1000;

const CLIENTS = new Set(['desktop', 'web']);
const DEVICE_ID = /^[A-Za-z0-9-]{1,128}$/;

/** The page of the web build where both ways of signing in end. */
export function callbackAddress(publicOrigin: string, result: { token: string } | { error: string }, client: string): string {
  const q = new URLSearchParams('token' in result ? { token: result.token } : { error: result.error });
  if (client === 'desktop') q.set('client', 'desktop');
  return `${publicOrigin}/auth/callback?${q.toString()}`;
}

export async function postMagicLink(req: IncomingMessage, res: ServerResponse, d: RestDeps): Promise<void> {
  const body = await readJsonObject<MagicLinkRequest>(req);
  const email = typeof body.email === 'string' ? normaliseEmail(body.email) : '';
  if (!isValidEmail(email)) throw new HttpError(400, 'invalid_email');
  const client = body.client;
  if (typeof client !== 'string' || !CLIENTS.has(client)) throw new HttpError(400, 'invalid_client');
  // No mailer: say so, rather than answer as if a link had gone out.
  if (!d.mailer) throw new HttpError(503, 'mail_unavailable');
  const now = d.now();
  const from = clientAddress(req, d.settings.trustProxy);
  const allowedAt = Math.max(
    nextRequestAllowedAt(d.ctx.db, { email }, LINK_WINDOW_MS, LINKS_PER_ADDRESS, now),
    nextRequestAllowedAt(d.ctx.db, { clientAddress: from }, LINK_WINDOW_MS, LINKS_PER_CLIENT, now),
  );
  if (allowedAt > now) {
    throw new HttpError(429, 'too_many_requests', { 'retry-after': String(Math.max(1, Math.ceil((allowedAt - now) / 1000))) });
  }
  const token = issueSignInToken(d.ctx.db, email, now, from);
  d.mailer.sendSignInLink(email, callbackAddress(d.ctx.config.publicOrigin, { token }, client));
  sendEmpty(res, 204);
}

class OtherAccount extends Error {
  constructor() {
    super('other_account');
  }
}

export async function postVerify(req: IncomingMessage, res: ServerResponse, d: RestDeps): Promise<void> {
  const body = await readJsonObject<VerifyRequest>(req);
  const { db } = d.ctx;
  const now = d.now();
  const token = typeof body.token === 'string' ? body.token : '';
  const email = token ? peekSignInToken(db, token, now) : null;
  if (!email) throw new HttpError(401, 'invalid_token');
  const deviceId = body.deviceId;
  if (typeof deviceId !== 'string' || !DEVICE_ID.test(deviceId)) throw new HttpError(400, 'invalid_device');
  const platform = body.platform;
  if (platform !== 'desktop' && platform !== 'web') throw new HttpError(400, 'invalid_platform');
  const deviceName = (typeof body.deviceName === 'string' ? body.deviceName.trim() : '').slice(0, 100);
  const kind: RefreshKind = body.session === 'cookie' ? 'cookie' : 'body';

  let grant: { accountId: string; refreshToken: string };
  try {
    grant = db.transaction(() => {
      const existing = db.prepare('SELECT id FROM accounts WHERE email = ?').get(email) as { id: string } | undefined;
      // The device holds another account's data: say so and let the user
      // decide before anything is used up or deleted. Whose link it is stays
      // unsaid: a token alone must not tell anybody an address.
      if (typeof body.expectedUserId === 'string' && existing?.id !== body.expectedUserId) {
        throw new OtherAccount();
      }
      // The device identifier belongs to another account or was revoked: the
      // device must start afresh. The token stays usable for that retry.
      if (!deviceAvailable(db, deviceId, existing?.id ?? null)) {
        throw new HttpError(409, 'device_conflict');
      }
      if (!consumeSignInToken(db, token, now)) throw new HttpError(401, 'invalid_token');
      const account = findOrCreateAccount(db, email, now);
      if (registerDevice(db, { id: deviceId, accountId: account.id, name: deviceName, platform }, now) !== 'ok') {
        throw new HttpError(409, 'device_conflict');
      }
      const refreshToken = issueRefreshToken(db, { accountId: account.id, deviceId, kind }, undefined, now);
      return { accountId: account.id, refreshToken };
    })();
  } catch (err) {
    if (!(err instanceof OtherAccount)) throw err;
    sendJson(res, 412, { error: 'other_account' } satisfies ErrorAnswer);
    return;
  }

  sendGrant(res, d, { accountId: grant.accountId, deviceId, refreshToken: grant.refreshToken, kind }, now);
}

/** Answers a sign-in or renewal: a fresh access token, and the refresh token in the body or the session cookie. */
function sendGrant(
  res: ServerResponse,
  d: RestDeps,
  g: { accountId: string; deviceId: string; refreshToken: string; kind: RefreshKind },
  now: number,
): void {
  const { config } = d.ctx;
  const answer: AccessGrant = {
    userId: g.accountId,
    deviceId: g.deviceId,
    accessToken: issueAccessToken(config.tokenSecret, { accountId: g.accountId, deviceId: g.deviceId }, now),
    accessExpiresAt: now + ACCESS_TOKEN_TTL_MS,
  };
  if (g.kind === 'cookie') res.setHeader('set-cookie', sessionCookie(g.refreshToken, config.publicOrigin));
  else answer.refreshToken = g.refreshToken;
  sendJson(res, 200, answer);
}

export async function postRefresh(req: IncomingMessage, res: ServerResponse, d: RestDeps): Promise<void> {
  const body = await readJsonObject<RefreshRequest>(req);
  const { db, config } = d.ctx;
  const now = d.now();
  let presented: string | undefined;
  let kind: RefreshKind;
  if (typeof body.refreshToken === 'string' && body.refreshToken !== '') {
    presented = body.refreshToken;
    kind = 'body';
  } else {
    presented = readCookie(req, SESSION_COOKIE);
    kind = 'cookie';
  }
  // One transaction: a renewal that fails half-way (a locked file) is tried
  // again from the start with the same token.
  const rotated = db.transaction(() => {
    const r = presented ? rotateRefreshToken(db, presented, kind, now) : null;
    if (!r || !isDeviceActive(db, r.owner.accountId, r.owner.deviceId)) return null;
    touchDevice(db, r.owner.deviceId, now);
    return r;
  })();
  if (!rotated) {
    if (kind === 'cookie' && presented) res.setHeader('set-cookie', clearSessionCookie(config.publicOrigin));
    throw new HttpError(401, 'invalid_refresh_token');
  }
  const { accountId, deviceId } = rotated.owner;
  sendGrant(res, d, { accountId, deviceId, refreshToken: rotated.token, kind }, now);
}

export async function postLogout(req: IncomingMessage, res: ServerResponse, d: RestDeps): Promise<void> {
  const body = await readJsonObject<LogoutRequest>(req);
  const { db, config } = d.ctx;
  const cookie = readCookie(req, SESSION_COOKIE);
  if (cookie) revokeFamilyOf(db, cookie, d.now());
  if (typeof body.refreshToken === 'string' && body.refreshToken !== '') revokeFamilyOf(db, body.refreshToken, d.now());
  res.setHeader('set-cookie', clearSessionCookie(config.publicOrigin));
  sendEmpty(res, 204);
}
