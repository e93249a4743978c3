// Accounts: one per e-mail address (compared in lower case). Deleting an
// account is scheduled seven days ahead and can be cancelled until then.
import { randomUUID } from 'node:crypto';
import type Database from 'better-sqlite3';

export const DELETION_GRACE_MS = 7 * 24 * 60 * 60 * 1000;

export interface Account {
  id: string;
  email: string;
  createdAt: number;
  deletionAt: number | null;
}

interface Row {
  id: string;
  email: string;
  created_at: number;
  deletion_at: number | null;
}

const toAccount = (r: Row): Account => ({ id: r.id, email: r.email, createdAt: r.created_at, deletionAt: r.deletion_at });

export function normaliseEmail(text: string): string {
  return text.trim().toLowerCase();
}

/** A plain check of the address's shape; the mail itself is the real proof. */
export function isValidEmail(text: string): boolean {
  return text.length <= 254 && /^[^\s@<>()",;:\\[\]]+@[^\s@<>()",;:\\[\]]+\.[^\s@<>()",;:\\[\]]+$/.test(text);
}

export function findAccount(db: Database.Database, id: string): Account | null {
  const row = db.prepare('SELECT * FROM accounts WHERE id = ?').get(id) as Row | undefined;
  return row ? toAccount(row) : null;
}

export function findOrCreateAccount(db: Database.Database, email: string, now = Date.now()): Account {
  const row = db.prepare('SELECT * FROM accounts WHERE email = ?').get(email) as Row | undefined;
  if (row) return toAccount(row);
  const account = { id: randomUUID(), email, createdAt: now, deletionAt: null };
  db.prepare('INSERT INTO accounts (id, email, created_at) VALUES (?, ?, ?)').run(account.id, email, now);
  return account;
}

export function scheduleDeletion(db: Database.Database, id: string, now = Date.now()): number {
  const at = now + DELETION_GRACE_MS;
  // A second request keeps the first date: the grace period never restarts.
  db.prepare('UPDATE accounts SET deletion_at = COALESCE(deletion_at, ?) WHERE id = ?').run(at, id);
  return (findAccount(db, id)?.deletionAt ?? at) as number;
}

export function cancelDeletion(db: Database.Database, id: string): void {
  db.prepare('UPDATE accounts SET deletion_at = NULL WHERE id = ?').run(id);
}

/** Accounts whose deletion date has come. */
export function dueDeletions(db: Database.Database, now = Date.now()): string[] {
  return (db.prepare('SELECT id FROM accounts WHERE deletion_at IS NOT NULL AND deletion_at <= ?').all(now) as { id: string }[]).map(
    (r) => r.id,
  );
}

/** Removes the account and everything the account side keeps about it. */
export function deleteAccountRows(db: Database.Database, id: string): void {
  db.transaction(() => {
    db.prepare('DELETE FROM refresh_tokens WHERE account_id = ?').run(id);
    db.prepare('DELETE FROM account_exports WHERE account_id = ?').run(id);
    db.prepare('DELETE FROM account_devices WHERE account_id = ?').run(id);
    db.prepare('DELETE FROM accounts WHERE id = ?').run(id);
  })();
}
