// Sign-in tokens: mailed in a link or handed out at the end of an identity
// provider's flow. Each is good for 15 minutes and for one successful
// verification; a verification that fails before the sign-in is recorded
// leaves the token usable, so the user can open the link again.
import type Database from "better-sqlite3";
import { hashSecret, newSecret } from "./secrets.js";

export const SIGN_IN_TOKEN_TTL_MS = 15 * 60 * 1000;

export function issueSignInToken(db: Database.Database, email: string, now = Date.now()): string {
  const token = newSecret();
  db.prepare("INSERT INTO sign_in_tokens (hash, email, created_at, expires_at) VALUES (?, ?, ?, ?)").run(
    hashSecret(token),
    email,
    now,
    now + SIGN_IN_TOKEN_TTL_MS,
  );
  // Old rows are of no use to anyone.
  db.prepare("DELETE FROM sign_in_tokens WHERE expires_at < ?").run(now - 24 * 60 * 60 * 1000);
  return token;
}

/** The address a usable token belongs to, without using it up. */
export function peekSignInToken(db: Database.Database, token: string, now = Date.now()): string | null {
  const row = db
    .prepare("SELECT email FROM sign_in_tokens WHERE hash = ? AND used_at IS NULL AND expires_at > ?")
    .get(hashSecret(token), now) as { email: string } | undefined;
  return row?.email ?? null;
}

/** Uses the token up; false when another verification used it first. Call inside the sign-in transaction. */
export function consumeSignInToken(db: Database.Database, token: string, now = Date.now()): boolean {
  const r = db
    .prepare("UPDATE sign_in_tokens SET used_at = ? WHERE hash = ? AND used_at IS NULL AND expires_at > ?")
    .run(now, hashSecret(token), now);
  return r.changes === 1;
}

/** How many links were requested for the address in the last window (for rate limiting). */
export function recentRequests(db: Database.Database, email: string, windowMs: number, now = Date.now()): number {
  const row = db
    .prepare("SELECT COUNT(*) AS n FROM sign_in_tokens WHERE email = ? AND created_at > ?")
    .get(email, now - windowMs) as { n: number };
  return row.n;
}

/**
 * When the address may ask for a link again, given at most `limit` requests
 * per window: the moment the oldest request that still counts leaves it.
 */
export function nextRequestAllowedAt(db: Database.Database, email: string, windowMs: number, limit: number, now = Date.now()): number {
  const row = db
    .prepare("SELECT created_at FROM sign_in_tokens WHERE email = ? AND created_at > ? ORDER BY created_at DESC LIMIT 1 OFFSET ?")
    .get(email, now - windowMs, limit - 1) as { created_at: number } | undefined;
  return row ? row.created_at + windowMs : now;
}
