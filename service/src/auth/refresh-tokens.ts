// Refresh tokens: long-lived, bound to one device, replaced at every use
// (rotation). Tokens descending from one sign-in form a family, and only one
// holder may renew a family at a time:
// - A rotated token presented again soon after its rotation (within
//   REUSE_GRACE_MS) while its successor was never used means the answer
//   carrying the successor was lost: the successor is retired and another one
//   issued. This happens once per token: `replaced_by` keeps naming the first
//   successor, so a second replay finds it retired.
// - A rotated token presented after its successor was used, or later than the
//   grace, was copied: the whole family is revoked.
// - A retired token presented again (a successor retired by such a renewal)
//   means two holders: the copy and the rightful device. The whole family is
//   revoked, both lines, so neither goes on renewing.
import { randomUUID } from 'node:crypto';
import type Database from 'better-sqlite3';
import { hashSecret, newSecret } from './secrets.js';

export const REFRESH_TOKEN_TTL_MS = 60 * 24 * 60 * 60 * 1000;
/** How long after its rotation a token may stand in for a successor whose answer was lost. */
export const REUSE_GRACE_MS = 2 * 60 * 1000;

export type RefreshKind = 'body' | 'cookie';

interface RefreshOwner {
  accountId: string;
  deviceId: string;
  kind: RefreshKind;
}

export function issueRefreshToken(db: Database.Database, owner: RefreshOwner, family: string = randomUUID(), now = Date.now()): string {
  const token = newSecret();
  db.prepare(
    'INSERT INTO refresh_tokens (hash, family, account_id, device_id, kind, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
  ).run(hashSecret(token), family, owner.accountId, owner.deviceId, owner.kind, now, now + REFRESH_TOKEN_TTL_MS);
  return token;
}

interface Row {
  family: string;
  account_id: string;
  device_id: string;
  kind: RefreshKind;
  expires_at: number;
  rotated_at: number | null;
  revoked_at: number | null;
  replaced_by: string | null;
}

/**
 * Replaces a refresh token by a new one of the same family. Null when the
 * token is unknown, expired, revoked, of the wrong kind, or reused too late.
 */
export function rotateRefreshToken(
  db: Database.Database,
  token: string,
  kind: RefreshKind,
  now = Date.now(),
): { token: string; owner: RefreshOwner } | null {
  return db.transaction(() => {
    const hash = hashSecret(token);
    const row = db.prepare('SELECT * FROM refresh_tokens WHERE hash = ?').get(hash) as Row | undefined;
    if (!row || row.kind !== kind || row.expires_at <= now) return null;
    if (row.revoked_at !== null) {
      revokeFamily(db, row.family, now);
      return null;
    }
    if (row.rotated_at !== null) {
      const successor = row.replaced_by
        ? (db.prepare('SELECT rotated_at, revoked_at FROM refresh_tokens WHERE hash = ?').get(row.replaced_by) as
            { rotated_at: number | null; revoked_at: number | null } | undefined)
        : undefined;
      const lostAnswer = now - row.rotated_at <= REUSE_GRACE_MS;
      if (!lostAnswer || !successor || successor.rotated_at !== null || successor.revoked_at !== null) {
        revokeFamily(db, row.family, now);
        return null;
      }
      db.prepare('UPDATE refresh_tokens SET revoked_at = ? WHERE hash = ?').run(now, row.replaced_by);
    }
    const owner = { accountId: row.account_id, deviceId: row.device_id, kind: row.kind };
    const next = issueRefreshToken(db, owner, row.family, now);
    db.prepare('UPDATE refresh_tokens SET rotated_at = COALESCE(rotated_at, ?), replaced_by = COALESCE(replaced_by, ?) WHERE hash = ?').run(
      now,
      hashSecret(next),
      hash,
    );
    return { token: next, owner };
  })();
}

/** Ends the session a token belongs to (sign-out of a browser session). */
export function revokeFamilyOf(db: Database.Database, token: string, now = Date.now()): void {
  const row = db.prepare('SELECT family FROM refresh_tokens WHERE hash = ?').get(hashSecret(token)) as { family: string } | undefined;
  if (row) revokeFamily(db, row.family, now);
}

function revokeFamily(db: Database.Database, family: string, now: number): void {
  db.prepare('UPDATE refresh_tokens SET revoked_at = ? WHERE family = ? AND revoked_at IS NULL').run(now, family);
}

export function revokeDeviceTokens(db: Database.Database, deviceId: string, now = Date.now()): void {
  db.prepare('UPDATE refresh_tokens SET revoked_at = ? WHERE device_id = ? AND revoked_at IS NULL').run(now, deviceId);
}
