// Tables of the account side in the service's database. Secrets (sign-in
// tokens, refresh tokens, identity-provider codes) are stored only as SHA-256
// hashes, so a copy of the file signs nobody in.
import type Database from 'better-sqlite3';

export function migrateAccountTables(db: Database.Database): void {
  db.exec(`
    CREATE TABLE IF NOT EXISTS accounts (
      id TEXT PRIMARY KEY,
      email TEXT NOT NULL UNIQUE,
      created_at INTEGER NOT NULL,
      deletion_at INTEGER
    );
    CREATE TABLE IF NOT EXISTS account_devices (
      id TEXT PRIMARY KEY,
      account_id TEXT NOT NULL,
      name TEXT NOT NULL,
      platform TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      last_seen_at INTEGER,
      revoked_at INTEGER
    );
    CREATE INDEX IF NOT EXISTS account_devices_by_account ON account_devices(account_id);
    CREATE TABLE IF NOT EXISTS sign_in_tokens (
      hash TEXT PRIMARY KEY,
      email TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL,
      used_at INTEGER,
      client_address TEXT
    );
    CREATE TABLE IF NOT EXISTS refresh_tokens (
      hash TEXT PRIMARY KEY,
      family TEXT NOT NULL,
      account_id TEXT NOT NULL,
      device_id TEXT NOT NULL,
      kind TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL,
      rotated_at INTEGER,
      revoked_at INTEGER,
      replaced_by TEXT
    );
    CREATE INDEX IF NOT EXISTS refresh_tokens_by_family ON refresh_tokens(family);
    CREATE INDEX IF NOT EXISTS refresh_tokens_by_device ON refresh_tokens(device_id);
    CREATE TABLE IF NOT EXISTS oauth_flows (
      state_hash TEXT PRIMARY KEY,
      provider TEXT NOT NULL,
      client TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL,
      code_hash TEXT,
      email TEXT,
      used_at INTEGER
    );
    CREATE TABLE IF NOT EXISTS account_exports (
      id TEXT PRIMARY KEY,
      account_id TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      ready_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL
    );
    CREATE INDEX IF NOT EXISTS account_exports_by_account ON account_exports(account_id);
  `);
  addMissingColumn(db, 'refresh_tokens', 'replaced_by', 'TEXT');
  addMissingColumn(db, 'sign_in_tokens', 'client_address', 'TEXT');
  db.exec('CREATE INDEX IF NOT EXISTS sign_in_tokens_by_client ON sign_in_tokens(client_address, created_at)');
}

/** Columns added after a table was first made: files of older services get them here. */
function addMissingColumn(db: Database.Database, table: string, column: string, type: string): void {
  const columns = (db.prepare(`PRAGMA table_info(${table})`).all() as { name: string }[]).map((c) => c.name);
  if (!columns.includes(column)) db.exec(`ALTER TABLE ${table} ADD COLUMN ${column} ${type}`);
}
