// Server-side exports: requested, pending for a short while, then ready to
// download as a ZIP until their link expires. The archive holds what the
// account side keeps about the account.
import { randomUUID } from "node:crypto";
import type Database from "better-sqlite3";
import { findAccount } from "./accounts.js";
import { listDevices } from "./devices.js";
import { zipFiles } from "./zip.js";

export const EXPORT_LINK_TTL_MS = 7 * 24 * 60 * 60 * 1000;

export interface ServerExport {
  id: string;
  status: "pending" | "ready";
  createdAt: number;
  expiresAt?: number;
}

interface Row {
  id: string;
  account_id: string;
  created_at: number;
  ready_at: number;
  expires_at: number;
}

export function requestExport(db: Database.Database, accountId: string, delayMs: number, now = Date.now()): string {
  const id = randomUUID();
  db.prepare("INSERT INTO account_exports (id, account_id, created_at, ready_at, expires_at) VALUES (?, ?, ?, ?, ?)").run(
    id,
    accountId,
    now,
    now + delayMs,
    now + delayMs + EXPORT_LINK_TTL_MS,
  );
  return id;
}

/** The account's exports, newest first; expired ones are left out. */
export function listExports(db: Database.Database, accountId: string, now = Date.now()): ServerExport[] {
  const rows = db
    .prepare("SELECT * FROM account_exports WHERE account_id = ? AND expires_at > ? ORDER BY created_at DESC, id")
    .all(accountId, now) as Row[];
  return rows.map((r) =>
    r.ready_at <= now
      ? { id: r.id, status: "ready", createdAt: r.created_at, expiresAt: r.expires_at }
      : { id: r.id, status: "pending", createdAt: r.created_at },
  );
}

/** The archive of a ready, unexpired export of the account; null otherwise. */
export function exportArchive(db: Database.Database, accountId: string, id: string, now = Date.now()): Buffer | null {
  const row = db.prepare("SELECT * FROM account_exports WHERE id = ? AND account_id = ?").get(id, accountId) as Row | undefined;
  if (!row || row.ready_at > now || row.expires_at <= now) return null;
  const account = findAccount(db, accountId);
  if (!account) return null;
  const json = (v: unknown) => Buffer.from(JSON.stringify(v, null, 2) + "\n", "utf8");
  return zipFiles([
    { name: "account.json", data: json({ email: account.email, createdAt: account.createdAt, exportedAt: row.ready_at }) },
    { name: "devices.json", data: json(listDevices(db, accountId)) },
  ]);
}
