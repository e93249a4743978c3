// The device's sync bookkeeping in its own database: the outbox (local changes
// waiting for the service, in queue order) and the `sync_state` keys
// last_seq (with seq_mark, the service's mark of its history at that number),
// hlc and epoch; plus the row statements that local writes and the service's
// messages share.
//
// A batch (the changes of one local write, or of one row when the outbox is
// rebuilt) is always pushed whole: a page ends before a batch that would not
// fit, except when one batch alone is larger than a page.
import type { SqlValue, TransactionHandle } from '../data/adapter';
import { deleteRowSql, getTableSpec, selectByIdsSql, storedColumnsOf, upsertRowSql, upsertRowsSql, placeholders } from '../data/catalogue';
import type { MergedRow } from './row-layout';
import { isSyncChange, syncedTables, type SyncChange } from '@quillory/protocol';
import { clockOf, rowKey, type SyncRow } from './clock-map';

/** What the outbox and row statements need of a database: the adapter or a transaction's handle. */
export type Db = TransactionHandle;

const pushPageSize = 500;
/** Ids per IN (...) statement; keeps every statement far below SQLite's parameter limit. */
const idsPerStatement = 500;

export function chunks<T>(items: readonly T[], size = idsPerStatement): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

export async function loadRows(db: Db, refs: readonly { table: string; rowId: string }[]): Promise<Map<string, SyncRow>> {
  const idsByTable = new Map<string, Set<string>>();
  for (const ref of refs) {
    let ids = idsByTable.get(ref.table);
    if (!ids) idsByTable.set(ref.table, (ids = new Set()));
    ids.add(ref.rowId);
  }
  const rows = new Map<string, SyncRow>();
  for (const [table, ids] of idsByTable) {
    for (const part of chunks([...ids])) {
      const statement = selectByIdsSql(table, part);
      for (const row of await db.query(statement.sql, statement.params)) rows.set(rowKey(table, String(row.id)), row);
    }
  }
  return rows;
}

export async function upsertRow(db: Db, table: string, row: SyncRow): Promise<void> {
  const statement = upsertRowSql(table, row);
  await db.exec(statement.sql, statement.params);
}

/** Parameters per statement that writes many rows: far below SQLite's limit. */
const paramsPerStatement = 900;

/**
 * Upserts rows in order, consecutive rows of one table with the same columns
 * in one statement as far as `paramsPerStatement` allows, queued all at once:
 * a transaction's handle sends them together.
 */
export async function upsertRows(db: Db, rows: readonly { table: string; row: SyncRow }[]): Promise<void> {
  const statements: Promise<void>[] = [];
  // Each row's columns, worked out once: a row is compared with the row before it.
  const shapes = rows.map(({ table, row }) => `${table}:${storedColumnsOf(table, row).join()}`);
  let start = 0;
  while (start < rows.length) {
    const { table, row } = rows[start]!;
    const kept = storedColumnsOf(table, row);
    const most = Math.max(1, Math.floor(paramsPerStatement / Math.max(1, kept.length)));
    let end = start + 1;
    while (end < rows.length && end - start < most && shapes[end] === shapes[start]) end++;
    const statement = upsertRowsSql(
      table,
      rows.slice(start, end).map((r) => r.row),
    );
    statements.push(db.exec(statement.sql, statement.params));
    start = end;
  }
  await Promise.all(statements);
}

/**
 * Upserts merged rows in order, as many rows of one table per statement as
 * the parameter limit allows: applying a large catch-up is then a few dozen
 * statements instead of one per row.
 */
export async function upsertMergedRows(db: Db, rows: readonly MergedRow[]): Promise<void> {
  let start = 0;
  while (start < rows.length) {
    const layout = rows[start]!.layout;
    let end = start + 1;
    while (end < rows.length && rows[end]!.layout === layout && end - start < layout.rowsPerStatement) end++;
    const params: SqlValue[] = [];
    for (let i = start; i < end; i++) for (const value of rows[i]!.values) params.push(value);
    await db.exec(layout.upsertSql(end - start), params);
    start = end;
  }
}

export async function deleteRow(db: Db, table: string, id: string): Promise<void> {
  const statement = deleteRowSql(table, id);
  await db.exec(statement.sql, statement.params);
}

/** Outbox rows per INSERT: three parameters each, far below SQLite's parameter limit. */
const outboxRowsPerStatement = 300;

/**
 * Appends the changes in order, as many per statement as `outboxRowsPerStatement`
 * allows, queued all at once: a transaction's handle sends them together.
 */
export async function appendToOutbox(db: Db, changes: readonly SyncChange[]): Promise<void> {
  await Promise.all(
    chunks(changes, outboxRowsPerStatement).map((part) =>
      db.exec(
        `INSERT OR IGNORE INTO outbox (id, batch_id, change) VALUES ${part.map(() => '(?, ?, ?)').join(', ')}`,
        part.flatMap((change) => [change.id, change.batchId, JSON.stringify(change)]),
      ),
    ),
  );
}

type OutboxRow = Record<string, unknown>;

function readChange(row: OutboxRow): SyncChange | undefined {
  if (typeof row.change !== 'string') return undefined;
  try {
    const value: unknown = JSON.parse(row.change);
    return isSyncChange(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The next push. Outbox rows that do not read as a change can never be sent:
 * they are removed here, so they cannot block the queue for ever.
 */
export async function nextOutboxPage(db: Db): Promise<SyncChange[]> {
  const first = (await db.query('SELECT position, batch_id, change FROM outbox ORDER BY position LIMIT ?', [pushPageSize])) as OutboxRow[];
  if (first.length === 0) return [];
  let rows = first;
  const last = first[first.length - 1];
  const rest = (await db.query('SELECT position, batch_id, change FROM outbox WHERE batch_id = ? AND position > ? ORDER BY position', [
    last.batch_id as string,
    last.position as number,
  ])) as OutboxRow[];
  if (rest.length > 0) {
    if (first[0].batch_id === last.batch_id) rows = first.concat(rest);
    else rows = first.filter((row) => row.batch_id !== last.batch_id);
  }
  const page: SyncChange[] = [];
  const unreadable: number[] = [];
  for (const row of rows) {
    const change = readChange(row);
    if (change) page.push(change);
    else if (typeof row.position === 'number') unreadable.push(row.position);
  }
  for (const part of chunks(unreadable)) {
    await db.exec(`DELETE FROM outbox WHERE position IN (${placeholders(part.length)})`, part);
  }
  return page;
}

export async function findOutboxChanges(db: Db, ids: readonly string[]): Promise<Map<string, SyncChange>> {
  const found = new Map<string, SyncChange>();
  for (const part of chunks([...new Set(ids)])) {
    const rows = await db.query(`SELECT change FROM outbox WHERE id IN (${placeholders(part.length)})`, part);
    for (const row of rows) {
      const change = readChange(row);
      if (change) found.set(change.id, change);
    }
  }
  return found;
}

export async function deleteOutboxChanges(db: Db, ids: readonly string[]): Promise<void> {
  for (const part of chunks([...new Set(ids)])) {
    await db.exec(`DELETE FROM outbox WHERE id IN (${placeholders(part.length)})`, part);
  }
}

async function clearOutbox(db: Db): Promise<void> {
  await db.exec('DELETE FROM outbox');
}

export async function countOutbox(db: Db): Promise<number> {
  const rows = await db.query('SELECT count(*) AS n FROM outbox');
  return Number(rows[0]?.n ?? 0);
}

/** Queues every clocked cell again, one batch per row, with its stored clock value. */
export async function rebuildOutbox(tx: Db, args: { deviceId: string; actor: string; newId: () => string }): Promise<void> {
  await clearOutbox(tx);
  for (const table of syncedTables) {
    const spec = getTableSpec(table);
    const rows = await tx.query(`SELECT * FROM ${table} ORDER BY id`);
    for (const row of rows) {
      const clock = clockOf(row);
      const batchId = args.newId();
      const changes: SyncChange[] = [];
      for (const column of spec.columns) {
        const hlc = clock[column.name];
        if (hlc === undefined) continue;
        const value = row[column.name];
        changes.push({
          id: args.newId(),
          table,
          rowId: String(row.id),
          column: column.name,
          value: typeof value === 'string' || typeof value === 'number' ? value : null,
          hlc,
          deviceId: args.deviceId,
          actor: args.actor,
          batchId,
        });
      }
      await appendToOutbox(tx, changes);
    }
  }
}

export async function readSyncState(db: Db, key: string): Promise<string | undefined> {
  const rows = await db.query('SELECT value FROM sync_state WHERE key = ?', [key]);
  const value = rows[0]?.value;
  return typeof value === 'string' ? value : undefined;
}

export async function writeSyncState(db: Db, key: string, value: string): Promise<void> {
  await db.exec('INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [key, value]);
}

export async function readLastSeq(db: Db): Promise<number> {
  const text = await readSyncState(db, 'last_seq');
  if (text === undefined || !/^\d+$/.test(text)) return 0;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : 0;
}

/** The last applied sequence number with the mark the service gave for it (absent: none known), read as one. */
export async function readLastSeqAndMark(db: Db): Promise<{ lastSeq: number; mark: string | undefined }> {
  const rows = await db.query("SELECT key, value FROM sync_state WHERE key IN ('last_seq', 'seq_mark')");
  const text = rows.find((r) => r.key === 'last_seq')?.value;
  const mark = rows.find((r) => r.key === 'seq_mark')?.value;
  const value = typeof text === 'string' && /^\d+$/.test(text) ? Number(text) : 0;
  return { lastSeq: Number.isSafeInteger(value) ? value : 0, mark: typeof mark === 'string' ? mark : undefined };
}

/** Stores the last applied sequence number and its mark together; without a mark none is kept. */
export async function writeLastSeq(db: Db, seq: number, mark?: string): Promise<void> {
  await writeSyncState(db, 'last_seq', String(seq));
  if (mark === undefined) await db.exec("DELETE FROM sync_state WHERE key = 'seq_mark'");
  else await writeSyncState(db, 'seq_mark', mark);
}
