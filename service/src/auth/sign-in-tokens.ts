// Sign-in tokens: mailed in a link or handed out at the end of an identity
// provider's flow. Each is good for 15 minutes and for one successful
// verification; a verification that fails before the sign-in is recorded
// leaves the token usable, so the user can open the link again.
import type Database from 'better-sqlite3';
import { hashSecret, newSecret } from './secrets.js';

const SIGN_IN_TOKEN_TTL_MS = 15 * 60 * 1000;

/** `clientAddress`: where the request for a mailed link came from (null for identity-provider flows). */
export function issueSignInToken(db: Database.Database, email: string, now = Date.now(), clientAddress: string | null = null): string {
  const token = newSecret();
  db.transaction(() => {
    db.prepare('INSERT INTO sign_in_tokens (hash, email, created_at, expires_at, client_address) VALUES (?, ?, ?, ?, ?)').run(
      hashSecret(token),
      email,
      now,
      now + SIGN_IN_TOKEN_TTL_MS,
      clientAddress,
    );
    // Old rows are of no use to anyone.
    db.prepare('DELETE FROM sign_in_tokens WHERE expires_at < ?').run(now - 24 * 60 * 60 * 1000);
  })();
  return token;
}

/** The address a usable token belongs to, without using it up. */
export function peekSignInToken(db: Database.Database, token: string, now = Date.now()): string | null {
  const row = db
    .prepare('SELECT email FROM sign_in_tokens WHERE hash = ? AND used_at IS NULL AND expires_at > ?')
    .get(hashSecret(token), now) as { email: string } | undefined;
  return row?.email ?? null;
}

/** Uses the token up; false when another verification used it first. Call inside the sign-in transaction. */
export function consumeSignInToken(db: Database.Database, token: string, now = Date.now()): boolean {
  const r = db
    .prepare('UPDATE sign_in_tokens SET used_at = ? WHERE hash = ? AND used_at IS NULL AND expires_at > ?')
    .run(now, hashSecret(token), now);
  return r.changes === 1;
}

/** Who asked for links: one e-mail address, or one client address whatever the e-mail addresses it named. */
type LinkRequester = { email: string } | { clientAddress: string };

/**
 * When the requester may ask for a link again, given at most `limit` requests
 * per window: `now` while it is under the limit, else the moment the oldest
 * request that still counts leaves the window.
 */
export function nextRequestAllowedAt(db: Database.Database, who: LinkRequester, windowMs: number, limit: number, now = Date.now()): number {
  const [column, value] = 'email' in who ? (['email', who.email] as const) : (['client_address', who.clientAddress] as const);
  const row = db
    .prepare(`SELECT created_at FROM sign_in_tokens WHERE ${column} = ? AND created_at > ? ORDER BY created_at DESC LIMIT 1 OFFSET ?`)
    .get(value, now - windowMs, limit - 1) as { created_at: number } | undefined;
  return row ? row.created_at + windowMs : now;
}
