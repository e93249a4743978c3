// The service's sync storage, per account, in its own tables of the service
// database:
//   sync_accounts     epoch and newest sequence number of each account
//   sync_cells        last-writer-wins state: one value and clock per column
//   sync_log          accepted changes by sequence number; a change leaves the
//                     log once its cell is overwritten, so catch-up sends each
//                     cell's current value once
//   sync_tombstones   purged rows, with the sequence number of the purge
//   sync_revocations  devices removed from the account, with the time
//   sync_note_updates each note document's update log
// An account without a row here has no history: it gets a fresh random epoch,
// which tells every device that knew an older history to start over.
import { randomUUID } from "node:crypto";
import type Database from "better-sqlite3";
import {
  columnRule,
  isSyncedTable,
  type CellValue,
  type RejectedBatch,
  type SyncCell,
  type SyncChange,
} from "@quillory/protocol";
import { isAcceptableHlc } from "./hlc.js";

export interface PushOutcome {
  acceptedIds: string[];
  adjusted: { changeId: string; cell: SyncCell }[];
  rejected: RejectedBatch[];
  current: SyncCell[];
  /** Changes that won their cell and were logged, in sequence order. */
  logged: SyncChange[];
  afterSeq: number;
  seq: number;
}

const schema = [
  `CREATE TABLE IF NOT EXISTS sync_accounts (
    account_id TEXT PRIMARY KEY,
    epoch TEXT NOT NULL,
    head_seq INTEGER NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS sync_cells (
    account_id TEXT NOT NULL,
    tbl TEXT NOT NULL,
    row_id TEXT NOT NULL,
    col TEXT NOT NULL,
    value,
    hlc TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (account_id, tbl, row_id, col)
  ) WITHOUT ROWID`,
  `CREATE TABLE IF NOT EXISTS sync_log (
    account_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    change TEXT NOT NULL,
    PRIMARY KEY (account_id, seq)
  ) WITHOUT ROWID`,
  `CREATE TABLE IF NOT EXISTS sync_tombstones (
    account_id TEXT NOT NULL,
    tbl TEXT NOT NULL,
    row_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (account_id, tbl, row_id)
  ) WITHOUT ROWID`,
  `CREATE TABLE IF NOT EXISTS sync_revocations (
    account_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    revoked_at INTEGER NOT NULL,
    PRIMARY KEY (account_id, device_id)
  ) WITHOUT ROWID`,
  `CREATE TABLE IF NOT EXISTS sync_note_updates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id TEXT NOT NULL,
    note_id TEXT NOT NULL,
    data BLOB NOT NULL
  )`,
  `CREATE INDEX IF NOT EXISTS sync_note_updates_note ON sync_note_updates (account_id, note_id, id)`,
];

/** Changes per catch-up message. */
export const catchUpPageSize = 1000;

const isCellValue = (v: unknown): v is CellValue =>
  v === null || typeof v === "string" || (typeof v === "number" && Number.isFinite(v));

/** Why a pushed value cannot be kept, or undefined when it can. */
export function refusalOf(change: SyncChange, now: number): string | undefined {
  const rule = columnRule(change.table, change.column);
  if (!rule) return "unknown column";
  if (!isAcceptableHlc(change.hlc, now)) return "invalid clock";
  if (change.value === null) return rule.isNullable ? undefined : "null in a required column";
  if (rule.kind === "integer" && typeof change.value !== "number") return "not a number";
  if (rule.kind === "text" && typeof change.value !== "string") return "not text";
  return undefined;
}

/** The shape test of one pushed change; values are judged by `refusalOf`. */
export function isPushedChange(value: unknown): value is SyncChange {
  if (typeof value !== "object" || value === null) return false;
  const c = value as Record<string, unknown>;
  return (
    typeof c.id === "string" &&
    c.id.length > 0 &&
    typeof c.batchId === "string" &&
    typeof c.table === "string" &&
    isSyncedTable(c.table) &&
    typeof c.rowId === "string" &&
    typeof c.column === "string" &&
    typeof c.hlc === "string" &&
    typeof c.deviceId === "string" &&
    typeof c.actor === "string" &&
    isCellValue(c.value)
  );
}

export class SyncStore {
  private readonly statements;

  constructor(private readonly db: Database.Database) {
    for (const sql of schema) db.exec(sql);
    this.statements = {
      account: db.prepare("SELECT epoch, head_seq FROM sync_accounts WHERE account_id = ?"),
      createAccount: db.prepare("INSERT INTO sync_accounts (account_id, epoch, head_seq) VALUES (?, ?, 0)"),
      setHead: db.prepare("UPDATE sync_accounts SET head_seq = ? WHERE account_id = ?"),
      cell: db.prepare(
        "SELECT value, hlc, seq FROM sync_cells WHERE account_id = ? AND tbl = ? AND row_id = ? AND col = ?",
      ),
      putCell: db.prepare(
        `INSERT INTO sync_cells (account_id, tbl, row_id, col, value, hlc, seq) VALUES (?, ?, ?, ?, ?, ?, ?)
         ON CONFLICT (account_id, tbl, row_id, col) DO UPDATE SET value = excluded.value, hlc = excluded.hlc, seq = excluded.seq`,
      ),
      appendLog: db.prepare("INSERT INTO sync_log (account_id, seq, change) VALUES (?, ?, ?)"),
      dropLog: db.prepare("DELETE FROM sync_log WHERE account_id = ? AND seq = ?"),
      logPage: db.prepare("SELECT seq, change FROM sync_log WHERE account_id = ? AND seq > ? ORDER BY seq LIMIT ?"),
      tombstone: db.prepare("SELECT seq FROM sync_tombstones WHERE account_id = ? AND tbl = ? AND row_id = ?"),
      tombstonesAfter: db.prepare(
        "SELECT tbl, row_id FROM sync_tombstones WHERE account_id = ? AND seq > ? ORDER BY seq",
      ),
      putTombstone: db.prepare(
        `INSERT INTO sync_tombstones (account_id, tbl, row_id, seq) VALUES (?, ?, ?, ?)
         ON CONFLICT (account_id, tbl, row_id) DO UPDATE SET seq = excluded.seq`,
      ),
      rowCells: db.prepare("SELECT seq FROM sync_cells WHERE account_id = ? AND tbl = ? AND row_id = ?"),
      dropRowCells: db.prepare("DELETE FROM sync_cells WHERE account_id = ? AND tbl = ? AND row_id = ?"),
      deletedBefore: db.prepare(
        `SELECT tbl, row_id FROM sync_cells WHERE account_id = ? AND col = 'deleted_at'
         AND typeof(value) IN ('integer', 'real') AND value < ?`,
      ),
      accounts: db.prepare("SELECT account_id FROM sync_accounts"),
      revoke: db.prepare(
        `INSERT INTO sync_revocations (account_id, device_id, revoked_at) VALUES (?, ?, ?)
         ON CONFLICT (account_id, device_id) DO UPDATE SET revoked_at = excluded.revoked_at`,
      ),
      revokedAt: db.prepare("SELECT revoked_at FROM sync_revocations WHERE account_id = ? AND device_id = ?"),
      noteUpdates: db.prepare("SELECT id, data FROM sync_note_updates WHERE account_id = ? AND note_id = ? ORDER BY id"),
      appendNote: db.prepare("INSERT INTO sync_note_updates (account_id, note_id, data) VALUES (?, ?, ?)"),
      compactNote: db.prepare("DELETE FROM sync_note_updates WHERE account_id = ? AND note_id = ? AND id <= ?"),
    };
  }

  /** The account's epoch and newest sequence number, creating a fresh history when it has none. */
  head(accountId: string): { epoch: string; headSeq: number } {
    const row = this.statements.account.get(accountId) as { epoch: string; head_seq: number } | undefined;
    if (row) return { epoch: row.epoch, headSeq: row.head_seq };
    const epoch = randomUUID();
    this.statements.createAccount.run(accountId, epoch);
    return { epoch, headSeq: 0 };
  }

  /** Accepted changes after `afterSeq`, at most `limit`, oldest first. */
  changesAfter(accountId: string, afterSeq: number, limit = catchUpPageSize): { seq: number; change: SyncChange }[] {
    const rows = this.statements.logPage.all(accountId, afterSeq, limit) as { seq: number; change: string }[];
    return rows.map((r) => ({ seq: r.seq, change: JSON.parse(r.change) as SyncChange }));
  }

  /** Rows purged after `afterSeq`. */
  purgedAfter(accountId: string, afterSeq: number): { table: string; id: string }[] {
    const rows = this.statements.tombstonesAfter.all(accountId, afterSeq) as { tbl: string; row_id: string }[];
    return rows.map((r) => ({ table: r.tbl, id: r.row_id }));
  }

  /**
   * Settles one push: each change is refused (a value no device could store,
   * or a row that was purged), accepted as news (it wins its cell and is
   * logged under a new sequence number), or accepted as old (its cell holds
   * the same or a newer clock; a newer one comes back as adjusted).
   */
  push(accountId: string, deviceId: string, changes: SyncChange[], now: number): PushOutcome {
    return this.db.transaction((): PushOutcome => {
      const { headSeq } = this.head(accountId);
      let seq = headSeq;
      const outcome: PushOutcome = {
        acceptedIds: [],
        adjusted: [],
        rejected: [],
        current: [],
        logged: [],
        afterSeq: headSeq,
        seq: headSeq,
      };
      const rejectedByBatch = new Map<string, RejectedBatch>();
      const refuse = (change: SyncChange, reason: string, missing: boolean) => {
        let batch = rejectedByBatch.get(change.batchId);
        if (!batch) {
          batch = { batchId: change.batchId, changeIds: [], reason, missingRows: [] };
          rejectedByBatch.set(change.batchId, batch);
          outcome.rejected.push(batch);
        }
        batch.changeIds.push(change.id);
        if (missing) {
          if (!batch.missingRows.some((r) => r.table === change.table && r.rowId === change.rowId)) {
            batch.missingRows.push({ table: change.table, rowId: change.rowId });
          }
          return;
        }
        const cell = this.cell(accountId, change.table, change.rowId, change.column);
        outcome.current.push(cell);
      };

      for (const pushed of changes) {
        // The sender is the authenticated device; the actor its account.
        const change: SyncChange = { ...pushed, deviceId, actor: accountId };
        if (this.statements.tombstone.get(accountId, change.table, change.rowId)) {
          refuse(change, "row was purged", true);
          continue;
        }
        const reason = refusalOf(change, now);
        if (reason) {
          refuse(change, reason, false);
          continue;
        }
        const stored = this.statements.cell.get(accountId, change.table, change.rowId, change.column) as
          | { value: CellValue; hlc: string; seq: number }
          | undefined;
        outcome.acceptedIds.push(change.id);
        if (stored && stored.hlc >= change.hlc) {
          if (stored.hlc > change.hlc) {
            outcome.adjusted.push({
              changeId: change.id,
              cell: { table: change.table, rowId: change.rowId, column: change.column, value: stored.value, hlc: stored.hlc },
            });
          }
          continue;
        }
        seq += 1;
        if (stored) this.statements.dropLog.run(accountId, stored.seq);
        this.statements.putCell.run(accountId, change.table, change.rowId, change.column, change.value, change.hlc, seq);
        this.statements.appendLog.run(accountId, seq, JSON.stringify(change));
        outcome.logged.push(change);
      }
      if (seq !== headSeq) this.statements.setHead.run(seq, accountId);
      outcome.seq = seq;
      return outcome;
    })();
  }

  cell(accountId: string, table: string, rowId: string, column: string): SyncCell {
    const stored = this.statements.cell.get(accountId, table, rowId, column) as
      | { value: CellValue; hlc: string }
      | undefined;
    return { table, rowId, column, value: stored ? stored.value : null, hlc: stored ? stored.hlc : null };
  }

  /**
   * Removes rows for good: their cells and log entries go, a tombstone keeps
   * them from coming back, and devices hear of it on their next catch-up.
   * Returns the rows that were removed.
   */
  purge(accountId: string, rows: { table: string; id: string }[]): { table: string; id: string }[] {
    return this.db.transaction(() => {
      let { headSeq } = this.head(accountId);
      const purged: { table: string; id: string }[] = [];
      for (const row of rows) {
        if (!isSyncedTable(row.table)) continue;
        const cells = this.statements.rowCells.all(accountId, row.table, row.id) as { seq: number }[];
        for (const cell of cells) this.statements.dropLog.run(accountId, cell.seq);
        this.statements.dropRowCells.run(accountId, row.table, row.id);
        headSeq += 1;
        this.statements.putTombstone.run(accountId, row.table, row.id, headSeq);
        purged.push(row);
      }
      this.statements.setHead.run(headSeq, accountId);
      return purged;
    })();
  }

  /** Rows of the account in the trash since before `cutoff`. */
  deletedBefore(accountId: string, cutoff: number): { table: string; id: string }[] {
    const rows = this.statements.deletedBefore.all(accountId, cutoff) as { tbl: string; row_id: string }[];
    return rows.map((r) => ({ table: r.tbl, id: r.row_id }));
  }

  accountIds(): string[] {
    return (this.statements.accounts.all() as { account_id: string }[]).map((r) => r.account_id);
  }

  revokeDevice(accountId: string, deviceId: string, now: number): void {
    this.statements.revoke.run(accountId, deviceId, now);
  }

  /** True when the device was revoked at or after `issuedAt` (a token minted before the revocation). */
  isRevoked(accountId: string, deviceId: string, issuedAt: number): boolean {
    const row = this.statements.revokedAt.get(accountId, deviceId) as { revoked_at: number } | undefined;
    return row !== undefined && issuedAt <= row.revoked_at;
  }

  deleteAccount(accountId: string): void {
    this.db.transaction(() => {
      for (const table of ["sync_accounts", "sync_cells", "sync_log", "sync_tombstones", "sync_note_updates"]) {
        this.db.prepare(`DELETE FROM ${table} WHERE account_id = ?`).run(accountId);
      }
    })();
  }

  noteUpdates(accountId: string, noteId: string): { id: number; data: Uint8Array }[] {
    return this.statements.noteUpdates.all(accountId, noteId) as { id: number; data: Uint8Array }[];
  }

  appendNoteUpdate(accountId: string, noteId: string, data: Uint8Array): void {
    this.statements.appendNote.run(accountId, noteId, Buffer.from(data.buffer, data.byteOffset, data.byteLength));
  }

  /** Replaces the note's log up to `lastId` by one merged update. */
  compactNote(accountId: string, noteId: string, lastId: number, merged: Uint8Array): void {
    this.db.transaction(() => {
      this.statements.compactNote.run(accountId, noteId, lastId);
      this.appendNoteUpdate(accountId, noteId, merged);
    })();
  }
}
