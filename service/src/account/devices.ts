// Devices of an account: registered at sign-in under the identifier the device
// chose, revoked from another device or by signing out. A revoked identifier
// is never registered again: the device must come back with a new one.
import type Database from 'better-sqlite3';
import type { Device } from '@quillory/protocol';

interface Row {
  id: string;
  account_id: string;
  name: string;
  platform: string;
  created_at: number;
  last_seen_at: number | null;
  revoked_at: number | null;
}

type Registration = 'ok' | 'taken';

/** Registers the device for the account, or refreshes its name; "taken" when the identifier is another account's or was revoked. */
export function registerDevice(
  db: Database.Database,
  d: { id: string; accountId: string; name: string; platform: string },
  now = Date.now(),
): Registration {
  const row = db.prepare('SELECT * FROM account_devices WHERE id = ?').get(d.id) as Row | undefined;
  if (row && (row.account_id !== d.accountId || row.revoked_at !== null)) return 'taken';
  if (row) {
    db.prepare('UPDATE account_devices SET name = ?, platform = ?, last_seen_at = ? WHERE id = ?').run(d.name, d.platform, now, d.id);
  } else {
    db.prepare('INSERT INTO account_devices (id, account_id, name, platform, created_at, last_seen_at) VALUES (?, ?, ?, ?, ?, ?)').run(
      d.id,
      d.accountId,
      d.name,
      d.platform,
      now,
      now,
    );
  }
  return 'ok';
}

/** Whether a device identifier could be registered for the account (see registerDevice). */
export function deviceAvailable(db: Database.Database, id: string, accountId: string | null): boolean {
  const row = db.prepare('SELECT account_id, revoked_at FROM account_devices WHERE id = ?').get(id) as
    { account_id: string; revoked_at: number | null } | undefined;
  if (!row) return true;
  return row.revoked_at === null && accountId !== null && row.account_id === accountId;
}

export function isDeviceActive(db: Database.Database, accountId: string, deviceId: string): boolean {
  const row = db.prepare('SELECT account_id, revoked_at FROM account_devices WHERE id = ?').get(deviceId) as
    { account_id: string; revoked_at: number | null } | undefined;
  return !!row && row.account_id === accountId && row.revoked_at === null;
}

export function touchDevice(db: Database.Database, deviceId: string, now = Date.now()): void {
  db.prepare('UPDATE account_devices SET last_seen_at = ? WHERE id = ?').run(now, deviceId);
}

export function listDevices(db: Database.Database, accountId: string): Device[] {
  const rows = db
    .prepare('SELECT * FROM account_devices WHERE account_id = ? AND revoked_at IS NULL ORDER BY created_at, id')
    .all(accountId) as Row[];
  return rows.map((r) => ({
    id: r.id,
    name: r.name,
    platform: r.platform,
    createdAt: r.created_at,
    ...(r.last_seen_at !== null ? { lastSeenAt: r.last_seen_at } : {}),
  }));
}

/** Marks the account's device revoked; false when the account has no such active device. */
export function revokeDeviceRow(db: Database.Database, accountId: string, deviceId: string, now = Date.now()): boolean {
  const r = db
    .prepare('UPDATE account_devices SET revoked_at = ? WHERE id = ? AND account_id = ? AND revoked_at IS NULL')
    .run(now, deviceId, accountId);
  return r.changes === 1;
}
