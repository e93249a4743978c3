// The service's sync storage, per account, in its own tables of the service
// database:
//   sync_accounts     epoch and newest sequence number of each account
//   sync_cells        last-writer-wins state: one value and clock per column,
//                     and when the service received that value (its own clock)
//   sync_log          accepted changes by sequence number; a change leaves the
//                     log once its cell is overwritten, so catch-up sends each
//                     cell's current value once
//   sync_tombstones   purged rows, with the sequence number of the purge; a
//                     purged note's document goes with its row and is never
//                     stored or served again
//   sync_revocations  devices removed from the account, with the time
//   sync_marks        a random mark for each head the history reached
//   sync_note_updates each note document's update log
// An account without a row here has no history: it gets a fresh random epoch,
// which tells every device that knew an older history to start over.
//
// Marks tell a history restored from an earlier copy of the file from the one
// a device knew. Each push that logs changes, and each purge, records a new
// random mark for the head it reaches; the mark of a sequence number is that
// of the first recorded head at or after it. A device keeps the mark of its
// last applied number and compares it with the one the service gives in its
// welcome: once a restored file has taken new changes up to (or past) the
// number a device knew, the numbers match but the marks do not, and the
// device starts over as after a new epoch. A file of an older service has no
// marks: its current heads get one when it is opened, earlier numbers are
// marked by the first head recorded after them.
import { randomUUID } from 'node:crypto';
import type Database from 'better-sqlite3';
import {
  clockRefusedReason,
  columnRule,
  isSyncedTable,
  isWellFormedText,
  malformedTextReason,
  type CellValue,
  type RejectedBatch,
  type SyncCell,
  type SyncChange,
} from '@quillory/protocol';
import { isAcceptableHlc } from './hlc.js';
import { catchUpPageBytes, catchUpPageSize, maxHlcLength, maxIdLength, maxTextValueLength } from './limits.js';

interface PushOutcome {
  acceptedIds: string[];
  adjusted: { changeId: string; cell: SyncCell }[];
  rejected: RejectedBatch[];
  current: SyncCell[];
  /** Changes that won their cell and were logged, in sequence order. */
  logged: SyncChange[];
  afterSeq: number;
  seq: number;
  /** The mark of `seq` (none for a history without any). */
  seqMark: string | undefined;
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
    received_at INTEGER,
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
  `CREATE TABLE IF NOT EXISTS sync_marks (
    account_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    mark TEXT NOT NULL,
    PRIMARY KEY (account_id, seq)
  ) WITHOUT ROWID`,
  `CREATE TABLE IF NOT EXISTS sync_note_updates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id TEXT NOT NULL,
    note_id TEXT NOT NULL,
    data BLOB NOT NULL
  )`,
  `CREATE INDEX IF NOT EXISTS sync_note_updates_note ON sync_note_updates (account_id, note_id, id)`,
];

/** Why a pushed value cannot be kept, or undefined when it can. */
function refusalOf(change: SyncChange, now: number): string | undefined {
  const rule = columnRule(change.table, change.column);
  if (!rule) return 'unknown column';
  if (change.hlc.length > maxHlcLength || !isAcceptableHlc(change.hlc, now)) return clockRefusedReason;
  if (change.value === null) return rule.isNullable ? undefined : 'null in a required column';
  if (rule.kind === 'integer' && !Number.isSafeInteger(change.value)) return 'not an integer';
  if (rule.kind === 'text' && typeof change.value !== 'string') return 'not text';
  if (typeof change.value === 'string' && change.value.length > maxTextValueLength) return 'value too long';
  // Stored as UTF-8, a lone surrogate would come back as U+FFFD: the cell
  // would hold another value than the one relayed.
  if (typeof change.value === 'string' && !isWellFormedText(change.value)) return malformedTextReason;
  return undefined;
}

/** One element of a push as read: a change, or something that names a change id but is not one. */
type PushedItem = { change: SyncChange } | { malformed: { id: string; batchId: string; table: string; rowId: string; column: string } };

const isId = (v: unknown): v is string => typeof v === 'string' && v.length > 0 && v.length <= maxIdLength;
const isWireValue = (v: unknown): v is CellValue => v === null || typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v));

/**
 * Reads one pushed element. Only the fields of a change are kept (anything
 * else is neither stored nor relayed); the sender and actor are the
 * authenticated device and its account. An element without a text id names
 * nothing the device could be told about and is skipped (undefined).
 */
function readPushedChange(value: unknown, deviceId: string, accountId: string): PushedItem | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const c = value as Record<string, unknown>;
  if (typeof c.id !== 'string') return undefined;
  if (
    isId(c.id) &&
    isId(c.batchId) &&
    isSyncedTable(c.table) &&
    isId(c.rowId) &&
    isId(c.column) &&
    typeof c.hlc === 'string' &&
    isWireValue(c.value)
  ) {
    return { change: { ...changeFields(c as unknown as SyncChange), deviceId, actor: accountId } };
  }
  const text = (v: unknown) => (typeof v === 'string' && v.length <= maxIdLength ? v : '');
  return { malformed: { id: c.id, batchId: text(c.batchId), table: text(c.table), rowId: text(c.rowId), column: text(c.column) } };
}

/** Exactly the fields of a change, whatever else the object holds. */
function changeFields(c: SyncChange): SyncChange {
  return {
    id: c.id,
    table: c.table,
    rowId: c.rowId,
    column: c.column,
    value: c.value,
    hlc: c.hlc,
    deviceId: c.deviceId,
    actor: c.actor,
    batchId: c.batchId,
  };
}

/** A logged change with exactly the fields of a change (logs of older services may hold more). */
function storedChange(text: string): SyncChange {
  return changeFields(JSON.parse(text) as SyncChange);
}

export class SyncStore {
  private readonly statements;

  constructor(private readonly db: Database.Database) {
    for (const sql of schema) db.exec(sql);
    // Files of older services keep their cells; a cell they wrote has no receive time.
    const cellColumns = db.prepare("SELECT name FROM pragma_table_info('sync_cells')").all() as { name: string }[];
    if (!cellColumns.some((c) => c.name === 'received_at')) db.exec('ALTER TABLE sync_cells ADD COLUMN received_at INTEGER');
    // Heads that files of older services reached without a mark get one.
    db.exec(
      `INSERT INTO sync_marks (account_id, seq, mark)
       SELECT a.account_id, a.head_seq, lower(hex(randomblob(16))) FROM sync_accounts a WHERE a.head_seq > 0
       AND NOT EXISTS (SELECT 1 FROM sync_marks m WHERE m.account_id = a.account_id AND m.seq >= a.head_seq)`,
    );
    // Files of older services may still hold documents of notes purged before
    // purging took them too.
    db.exec(
      `DELETE FROM sync_note_updates WHERE EXISTS (SELECT 1 FROM sync_tombstones t
       WHERE t.account_id = sync_note_updates.account_id AND t.tbl = 'notes' AND t.row_id = sync_note_updates.note_id)`,
    );
    this.statements = {
      account: db.prepare('SELECT epoch, head_seq FROM sync_accounts WHERE account_id = ?'),
      createAccount: db.prepare('INSERT INTO sync_accounts (account_id, epoch, head_seq) VALUES (?, ?, 0)'),
      setHead: db.prepare('UPDATE sync_accounts SET head_seq = ? WHERE account_id = ?'),
      putMark: db.prepare('INSERT OR REPLACE INTO sync_marks (account_id, seq, mark) VALUES (?, ?, ?)'),
      markFrom: db.prepare('SELECT mark FROM sync_marks WHERE account_id = ? AND seq >= ? ORDER BY seq LIMIT 1'),
      cell: db.prepare('SELECT value, hlc, seq FROM sync_cells WHERE account_id = ? AND tbl = ? AND row_id = ? AND col = ?'),
      putCell: db.prepare(
        `INSERT INTO sync_cells (account_id, tbl, row_id, col, value, hlc, seq, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)
         ON CONFLICT (account_id, tbl, row_id, col) DO UPDATE
         SET value = excluded.value, hlc = excluded.hlc, seq = excluded.seq, received_at = excluded.received_at`,
      ),
      appendLog: db.prepare('INSERT INTO sync_log (account_id, seq, change) VALUES (?, ?, ?)'),
      dropLog: db.prepare('DELETE FROM sync_log WHERE account_id = ? AND seq = ?'),
      logPage: db.prepare('SELECT seq, change FROM sync_log WHERE account_id = ? AND seq > ? ORDER BY seq LIMIT ?'),
      tombstone: db.prepare('SELECT seq FROM sync_tombstones WHERE account_id = ? AND tbl = ? AND row_id = ?'),
      tombstonesAfter: db.prepare('SELECT tbl, row_id FROM sync_tombstones WHERE account_id = ? AND seq > ? ORDER BY seq'),
      putTombstone: db.prepare(
        `INSERT INTO sync_tombstones (account_id, tbl, row_id, seq) VALUES (?, ?, ?, ?)
         ON CONFLICT (account_id, tbl, row_id) DO UPDATE SET seq = excluded.seq`,
      ),
      rowCells: db.prepare('SELECT seq FROM sync_cells WHERE account_id = ? AND tbl = ? AND row_id = ?'),
      dropRowCells: db.prepare('DELETE FROM sync_cells WHERE account_id = ? AND tbl = ? AND row_id = ?'),
      // A row is in the trash since the service received its deletion; the
      // time the device wrote counts only for cells of older services, which
      // kept no receive time.
      deletedBefore: db.prepare(
        `SELECT tbl, row_id FROM sync_cells WHERE account_id = ? AND col = 'deleted_at'
         AND typeof(value) IN ('integer', 'real') AND coalesce(received_at, value) < ?`,
      ),
      accounts: db.prepare('SELECT account_id FROM sync_accounts'),
      revoke: db.prepare(
        `INSERT INTO sync_revocations (account_id, device_id, revoked_at) VALUES (?, ?, ?)
         ON CONFLICT (account_id, device_id) DO UPDATE SET revoked_at = excluded.revoked_at`,
      ),
      revokedAt: db.prepare('SELECT revoked_at FROM sync_revocations WHERE account_id = ? AND device_id = ?'),
      noteUpdates: db.prepare('SELECT id, data FROM sync_note_updates WHERE account_id = ? AND note_id = ? ORDER BY id'),
      appendNote: db.prepare('INSERT INTO sync_note_updates (account_id, note_id, data) VALUES (?, ?, ?)'),
      compactNote: db.prepare('DELETE FROM sync_note_updates WHERE account_id = ? AND note_id = ? AND id <= ?'),
      dropNote: db.prepare('DELETE FROM sync_note_updates WHERE account_id = ? AND note_id = ?'),
      accountCells: db.prepare(
        `SELECT c.tbl, c.row_id, c.col, c.value FROM sync_cells c WHERE c.account_id = ?
         AND NOT EXISTS (SELECT 1 FROM sync_tombstones t WHERE t.account_id = c.account_id AND t.tbl = c.tbl AND t.row_id = c.row_id)
         ORDER BY c.tbl, c.row_id, c.col`,
      ),
      noteIds: db.prepare(
        `SELECT DISTINCT n.note_id FROM sync_note_updates n WHERE n.account_id = ?
         AND NOT EXISTS (SELECT 1 FROM sync_tombstones t WHERE t.account_id = n.account_id AND t.tbl = 'notes' AND t.row_id = n.note_id)
         ORDER BY n.note_id`,
      ),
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

  /** The account's newest sequence number (0 without a history); never writes. */
  headSeq(accountId: string): number {
    const row = this.statements.account.get(accountId) as { head_seq: number } | undefined;
    return row?.head_seq ?? 0;
  }

  /** The mark of `seq`: undefined for 0, for a number beyond the head, and where the history has no marks. */
  markAt(accountId: string, seq: number): string | undefined {
    if (seq <= 0 || seq > this.headSeq(accountId)) return undefined;
    return (this.statements.markFrom.get(accountId, seq) as { mark: string } | undefined)?.mark;
  }

  /** The history reached `seq`: it gets a new mark. */
  private markHead(accountId: string, seq: number): string {
    const mark = randomUUID();
    this.statements.putMark.run(accountId, seq, mark);
    return mark;
  }

  /** Accepted changes after `afterSeq`, at most `limit`, oldest first. */
  changesAfter(accountId: string, afterSeq: number, limit = catchUpPageSize): { seq: number; change: SyncChange }[] {
    const rows = this.statements.logPage.all(accountId, afterSeq, limit) as { seq: number; change: string }[];
    return rows.map((r) => ({ seq: r.seq, change: storedChange(r.change) }));
  }

  /**
   * The next catch-up page after `afterSeq`: at most `catchUpPageSize` changes
   * and, past the first, about `catchUpPageBytes`. `seq` is the number the page
   * reaches: its last change's, or the head when it holds all the rest.
   */
  catchUpPage(accountId: string, afterSeq: number): { changes: SyncChange[]; seq: number; seqMark: string | undefined } {
    const head = this.headSeq(accountId);
    const rows = this.statements.logPage.all(accountId, afterSeq, catchUpPageSize) as { seq: number; change: string }[];
    let bytes = 0;
    let taken = 0;
    while (taken < rows.length && (taken === 0 || bytes + rows[taken]!.change.length <= catchUpPageBytes)) {
      bytes += rows[taken]!.change.length;
      taken += 1;
    }
    const isRest = taken === rows.length && rows.length < catchUpPageSize;
    const changes = rows.slice(0, taken).map((r) => storedChange(r.change));
    const seq = isRest ? head : rows[taken - 1]!.seq;
    return { changes, seq, seqMark: this.markAt(accountId, seq) };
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
   * the same or a newer clock; a newer one, or an equal one with another
   * value, comes back as adjusted).
   *
   * A clock may name another device than the sender: after the service lost
   * its history every device offers again what it holds, with the clocks of
   * whoever wrote it, and those clocks keep the order of the writes.
   */
  push(accountId: string, deviceId: string, pushed: readonly unknown[], now: number): PushOutcome {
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
        seqMark: undefined,
      };
      const rejectedByBatch = new Map<string, RejectedBatch>();
      const refuse = (change: Pick<SyncChange, 'id' | 'batchId' | 'table' | 'rowId' | 'column'>, reason: string, missing: boolean) => {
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
        // A cell is told only for a change that names one.
        if (isSyncedTable(change.table) && change.rowId !== '' && change.column !== '') {
          outcome.current.push(this.cell(accountId, change.table, change.rowId, change.column));
        }
      };

      for (const value of pushed) {
        const item = readPushedChange(value, deviceId, accountId);
        if (!item) continue;
        if ('malformed' in item) {
          refuse(item.malformed, 'malformed change', false);
          continue;
        }
        const { change } = item;
        if (this.statements.tombstone.get(accountId, change.table, change.rowId)) {
          refuse(change, 'row was purged', true);
          continue;
        }
        const reason = refusalOf(change, now);
        if (reason) {
          refuse(change, reason, false);
          continue;
        }
        const stored = this.statements.cell.get(accountId, change.table, change.rowId, change.column) as
          { value: CellValue; hlc: string; seq: number } | undefined;
        outcome.acceptedIds.push(change.id);
        if (stored && stored.hlc >= change.hlc) {
          // An equal clock should mean the same write; with another value it
          // names a write this device did not make (its clock carries another
          // device's identifier). The cell's value comes back either way, so
          // the device does not keep a value nobody else holds.
          if (stored.hlc > change.hlc || stored.value !== change.value) {
            outcome.adjusted.push({
              changeId: change.id,
              cell: { table: change.table, rowId: change.rowId, column: change.column, value: stored.value, hlc: stored.hlc },
            });
          }
          continue;
        }
        seq += 1;
        if (stored) this.statements.dropLog.run(accountId, stored.seq);
        this.statements.putCell.run(accountId, change.table, change.rowId, change.column, change.value, change.hlc, seq, now);
        this.statements.appendLog.run(accountId, seq, JSON.stringify(change));
        outcome.logged.push(change);
      }
      if (seq !== headSeq) this.statements.setHead.run(seq, accountId);
      outcome.seq = seq;
      outcome.seqMark = seq !== headSeq ? this.markHead(accountId, seq) : this.markAt(accountId, seq);
      return outcome;
    })();
  }

  cell(accountId: string, table: string, rowId: string, column: string): SyncCell {
    const stored = this.statements.cell.get(accountId, table, rowId, column) as { value: CellValue; hlc: string } | undefined;
    return { table, rowId, column, value: stored ? stored.value : null, hlc: stored ? stored.hlc : null };
  }

  /**
   * Removes rows for good: their cells and log entries go (and a note's
   * document), a tombstone keeps them from coming back, and devices hear of
   * it on their next catch-up.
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
        if (row.table === 'notes') this.statements.dropNote.run(accountId, row.id);
        headSeq += 1;
        this.statements.putTombstone.run(accountId, row.table, row.id, headSeq);
        purged.push(row);
      }
      this.statements.setHead.run(headSeq, accountId);
      if (purged.length > 0) this.markHead(accountId, headSeq);
      return purged;
    })();
  }

  isPurged(accountId: string, table: string, rowId: string): boolean {
    return this.statements.tombstone.get(accountId, table, rowId) !== undefined;
  }

  /** Rows of the account in the trash since before `cutoff`, by the service's clock. */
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
      for (const table of [
        'sync_accounts',
        'sync_cells',
        'sync_log',
        'sync_tombstones',
        'sync_revocations',
        'sync_marks',
        'sync_note_updates',
      ]) {
        this.db.prepare(`DELETE FROM ${table} WHERE account_id = ?`).run(accountId);
      }
    })();
  }

  /** The account's rows as they stand, per synced table and row id, purged rows left out. */
  currentRows(accountId: string): Map<string, Map<string, Record<string, CellValue>>> {
    const tables = new Map<string, Map<string, Record<string, CellValue>>>();
    const cells = this.statements.accountCells.all(accountId) as { tbl: string; row_id: string; col: string; value: CellValue }[];
    for (const cell of cells) {
      if (!isSyncedTable(cell.tbl)) continue;
      let rows = tables.get(cell.tbl);
      if (!rows) tables.set(cell.tbl, (rows = new Map()));
      let row = rows.get(cell.row_id);
      if (!row) rows.set(cell.row_id, (row = {}));
      row[cell.col] = cell.value;
    }
    return tables;
  }

  /** The notes of the account that have a stored body, purged ones left out. */
  noteIds(accountId: string): string[] {
    return (this.statements.noteIds.all(accountId) as { note_id: string }[]).map((r) => r.note_id);
  }

  noteUpdates(accountId: string, noteId: string): { id: number; data: Uint8Array }[] {
    return this.statements.noteUpdates.all(accountId, noteId) as { id: number; data: Uint8Array }[];
  }

  appendNoteUpdate(accountId: string, noteId: string, data: Uint8Array): void {
    this.statements.appendNote.run(accountId, noteId, Buffer.from(data.buffer, data.byteOffset, data.byteLength));
  }

  /** Appends several updates, of any notes, in one transaction. */
  appendNoteUpdates(updates: readonly { accountId: string; noteId: string; data: Uint8Array }[]): void {
    this.db.transaction(() => {
      for (const u of updates) this.appendNoteUpdate(u.accountId, u.noteId, u.data);
    })();
  }

  /** Replaces the note's log up to `lastId` by one merged update. */
  compactNote(accountId: string, noteId: string, lastId: number, merged: Uint8Array): void {
    this.db.transaction(() => {
      this.statements.compactNote.run(accountId, noteId, lastId);
      this.appendNoteUpdate(accountId, noteId, merged);
    })();
  }
}
