// Sign-in through an identity provider. The start address (opened in the
// system browser by the desktop program, navigated to by the browser build)
// begins a flow bound to that browser by a cookie; the provider's return
// carries the flow's state back; the flow ends at the web build's
// /auth/callback with a sign-in token, with error=oauth_cancelled when the
// user said no at the provider, or with error=oauth_failed.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { signInProviders, type ProvidersAnswer, type SignInProvider } from '@quillory/protocol';
import { isValidEmail, normaliseEmail } from '../account/accounts.js';
import { clearCookie, readCookie, setCookie } from '../http/cookies.js';
import { HttpError, redirect, sendJson } from '../http/respond.js';
import type { RestDeps } from '../rest-deps.js';
import { callbackAddress } from './routes.js';
import { hashSecret, newSecret } from './secrets.js';
import { issueSignInToken } from './sign-in-tokens.js';

const FLOW_TTL_MS = 10 * 60 * 1000;
const FLOW_COOKIE = 'quillory_oauth';
const FLOW_COOKIE_PATH = '/auth/oauth';

export function isProvider(word: string): word is SignInProvider {
  return (signInProviders as readonly string[]).includes(word);
}

export function getProviders(_req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  sendJson(res, 200, { providers: d.settings.devMode ? [...signInProviders] : [] } satisfies ProvidersAnswer);
}

export function getStart(req: IncomingMessage, res: ServerResponse, d: RestDeps, provider: string, url: URL): void {
  if (!isProvider(provider)) throw new HttpError(404, 'unknown_provider');
  const client = url.searchParams.get('client');
  if (client !== 'desktop' && client !== 'web') throw new HttpError(400, 'invalid_client');
  const origin = d.ctx.config.publicOrigin;
  if (!d.settings.devMode) {
    redirect(res, callbackAddress(origin, { error: 'oauth_failed' }, client));
    return;
  }
  const state = newSecret();
  const now = d.now();
  d.ctx.db
    .prepare('INSERT INTO oauth_flows (state_hash, provider, client, created_at, expires_at) VALUES (?, ?, ?, ?, ?)')
    .run(hashSecret(state), provider, client, now, now + FLOW_TTL_MS);
  d.ctx.db.prepare('DELETE FROM oauth_flows WHERE expires_at < ?').run(now - 24 * 60 * 60 * 1000);
  redirect(res, `${origin}/dev/idp/${provider}/authorize?state=${encodeURIComponent(state)}`, {
    'set-cookie': setCookie(FLOW_COOKIE, state, {
      path: FLOW_COOKIE_PATH,
      maxAgeSeconds: FLOW_TTL_MS / 1000,
      secure: origin.startsWith('https:'),
      sameSite: 'Lax',
    }),
  });
}

interface FlowRow {
  provider: string;
  client: string;
  expires_at: number;
  code_hash: string | null;
  email: string | null;
  used_at: number | null;
}

export function getCallback(req: IncomingMessage, res: ServerResponse, d: RestDeps, provider: string, url: URL): void {
  const origin = d.ctx.config.publicOrigin;
  const { db } = d.ctx;
  const now = d.now();
  const state = url.searchParams.get('state') ?? '';
  const clearFlow = {
    'set-cookie': clearCookie(FLOW_COOKIE, { path: FLOW_COOKIE_PATH, secure: origin.startsWith('https:'), sameSite: 'Lax' }),
  };
  const row = state
    ? (db.prepare('SELECT * FROM oauth_flows WHERE state_hash = ?').get(hashSecret(state)) as FlowRow | undefined)
    : undefined;
  const client = row?.client ?? 'web';
  const fail = (error = 'oauth_failed') => redirect(res, callbackAddress(origin, { error }, client), clearFlow);
  // The flow must come back to the browser that started it, once, in time.
  if (!row || row.provider !== provider || row.used_at !== null || row.expires_at <= now || readCookie(req, FLOW_COOKIE) !== state) {
    fail();
    return;
  }
  const code = url.searchParams.get('code');
  const approved = !url.searchParams.has('error') && !!code && row.code_hash === hashSecret(code) && !!row.email;
  // The flow is used up and its token issued together, or neither.
  const token = db.transaction(() => {
    db.prepare('UPDATE oauth_flows SET used_at = ? WHERE state_hash = ?').run(now, hashSecret(state));
    return approved ? issueSignInToken(db, row.email!, now) : null;
  })();
  if (!token) {
    // The provider's word for a user who declined (OAuth 2.0, RFC 6749 4.1.2.1).
    fail(url.searchParams.get('error') === 'access_denied' ? 'oauth_cancelled' : 'oauth_failed');
    return;
  }
  redirect(res, callbackAddress(origin, { token }, client), clearFlow);
}

/** The development identity provider's answer: records the approved address and hands back a code. */
export function approveFlow(d: RestDeps, state: string, provider: string, emailText: string): string | null {
  const email = normaliseEmail(emailText);
  if (!isValidEmail(email)) return null;
  const code = newSecret();
  const r = d.ctx.db
    .prepare(
      'UPDATE oauth_flows SET code_hash = ?, email = ? WHERE state_hash = ? AND provider = ? AND used_at IS NULL AND expires_at > ? AND code_hash IS NULL',
    )
    .run(hashSecret(code), email, hashSecret(state), provider, d.now());
  return r.changes === 1 ? code : null;
}
