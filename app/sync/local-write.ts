// Local writes: every change the user makes to a synced row goes through
// `writeLocal`, inside one transaction. Each changed synced column gets a new
// clock value (one tick per column), the merged rows are stored, and one
// outbox row per changed column waits for the push.
//
// A write is always stamped above the clock its cell already holds, whatever
// the wall clock says: a device whose clock was set back (or one that took a
// later value from the service) still sees its own edit, and the service takes
// it as news. Without that, an edit after a clock correction would lose to the
// row's older, higher clock and vanish.
//
// A write may carry `base`, the row as the user's copy read it. Then only the
// columns the user changed from that copy are written: a stale copy that still
// holds an older value of some other column never overwrites a newer value that
// another window or device stored meanwhile.
//
// A write may instead carry `edit`, which makes the row and its base from the
// row as stored at that moment, inside the write's transaction (the save
// interface's patches): nothing read earlier can then stand in for what is
// stored, and a row that is not stored fails the write rather than being made
// anew from a few columns.
import { isStorableRow } from '../data/records';
import { getTableSpec } from '../data/catalogue';
import { isHlc, receiveHlc, tickHlc, toWellFormedText, type Hlc, type CellValue, type SyncChange } from '@quillory/protocol';
import { clockOf, rowKey, type SyncRow } from './clock-map';
import { applyChanges } from './merge';
import { appendToOutbox, loadRows, readSyncState, upsertRows, writeSyncState, type Db } from './outbox';

export interface RowWrite {
  table: string;
  row: SyncRow;
  /** The row the caller's copy was read from; columns equal to it are left alone. */
  base?: SyncRow;
  /**
   * Makes the written row and its base from the stored row (or from this
   * call's earlier write of it); `row` then only names the row by its id.
   */
  edit?: (stored: SyncRow) => { row: SyncRow; base: SyncRow };
}

interface ColumnDiff {
  table: string;
  rowId: string;
  column: string;
  value: CellValue;
}

class WriteError extends Error {
  override readonly name = 'WriteError';
}

function diffRow(args: { table: string; before?: SyncRow; after: SyncRow; base?: SyncRow }): ColumnDiff[] {
  const { table, before, after, base } = args;
  const rowId = after.id;
  if (typeof rowId !== 'string') throw new WriteError('a written row needs an id');
  if (before === undefined && !isStorableRow(after)) throw new WriteError(`a new ${table} row needs created_at`);
  const diffs: ColumnDiff[] = [];
  for (const column of getTableSpec(table).columns) {
    if (!Object.prototype.hasOwnProperty.call(after, column.name)) continue;
    const given = after[column.name];
    if (given instanceof Uint8Array) continue;
    // Half of a surrogate pair has no UTF-8 form: the text is written as the
    // database would store it, so the row, the outbox and the service agree.
    const value = typeof given === 'string' ? toWellFormedText(given) : given;
    const old = before === undefined ? column.defaultValue : (before[column.name] ?? null);
    const isNewRowCreatedAt = before === undefined && column.name === 'created_at';
    if (before !== undefined && base !== undefined) {
      const edited = base[column.name] ?? null;
      if (value === edited) continue;
    }
    if (value !== old || isNewRowCreatedAt) diffs.push({ table, rowId, column: column.name, value: value as CellValue });
  }
  return diffs;
}

/**
 * The device's stored clock; one that does not read is treated as absent (the
 * next tick starts from the wall clock). A clock left far ahead by a wall clock
 * that was once wrong comes down when the service refuses it (see apply.ts).
 */
export async function readClock(db: Db): Promise<Hlc | undefined> {
  const stored = await readSyncState(db, 'hlc');
  return isHlc(stored) ? stored : undefined;
}

export async function writeLocal(args: {
  tx: Db;
  writes: readonly RowWrite[];
  deviceId: string;
  actor: string;
  now: number;
  newId: () => string;
}): Promise<SyncChange[]> {
  const { tx, writes, deviceId, actor, now, newId } = args;
  for (const write of writes) {
    if (typeof write.row.id !== 'string') throw new WriteError('a written row needs an id');
  }
  // The stored rows and the clock are asked for together: one exchange with the database, not two.
  const [rows, storedClock] = await Promise.all([
    loadRows(
      tx,
      writes.map((w) => ({ table: w.table, rowId: w.row.id as string })),
    ),
    readClock(tx),
  ]);
  let clock = storedClock;
  const wasStored = new Set(rows.keys());
  const batchId = newId();
  const made: SyncChange[] = [];
  const touched = new Map<string, { table: string; row: SyncRow; isNew: boolean; columns: Set<string> }>();
  for (const write of writes) {
    const key = rowKey(write.table, write.row.id as string);
    const before = rows.get(key);
    let { row, base } = write;
    if (write.edit) {
      if (before === undefined) throw new WriteError(`no ${write.table} row ${write.row.id as string} to change`);
      ({ row, base } = write.edit(before));
    }
    const diffs = diffRow({ table: write.table, before, after: row, base });
    const held = diffs.length > 0 && before ? clockOf(before) : {};
    const changes: SyncChange[] = [];
    for (const diff of diffs) {
      clock = tickHlc({ last: clock, now, deviceId });
      const cell = held[diff.column];
      if (cell !== undefined && clock <= cell) clock = receiveHlc({ local: clock, remote: cell, now, deviceId });
      // Built member by member, in the order the outbox stores them.
      changes.push({
        id: newId(),
        table: diff.table,
        rowId: diff.rowId,
        column: diff.column,
        value: diff.value,
        hlc: clock,
        deviceId,
        actor,
        batchId,
      });
    }
    for (const entry of applyChanges(rows, changes)) {
      const entryKey = rowKey(entry.table, entry.id);
      let kept = touched.get(entryKey);
      if (kept) kept.row = entry.row;
      else touched.set(entryKey, (kept = { table: entry.table, row: entry.row, isNew: !wasStored.has(entryKey), columns: new Set() }));
      for (const change of changes) kept.columns.add(change.column);
    }
    made.push(...changes);
  }
  if (made.length === 0) return made;
  // These rows are all this write changes in their tables: lists on screen read them alone again.
  const ids = new Map<string, string[]>();
  for (const { table, row } of touched.values()) {
    let named = ids.get(table);
    if (!named) ids.set(table, (named = []));
    named.push(row.id as string);
  }
  for (const [table, named] of ids) tx.markRows?.(table, named);
  const stored = [...touched.values()].map(({ table, row, isNew, columns }) => ({ table, row: isNew ? newRowColumns(row, columns) : row }));
  // All queued at once: the transaction's handle sends them together.
  await Promise.all([upsertRows(tx, stored), appendToOutbox(tx, made), writeSyncState(tx, 'hlc', clock!)]);
  return made;
}

/**
 * What a row that was not stored before is inserted with: its id, its clock
 * map and the columns the write set. Every other column starts from its
 * default in the merged row, which is the table's own default, so the
 * database fills it in: a write of many new rows then binds a few values per
 * row instead of one per column.
 */
function newRowColumns(row: SyncRow, columns: ReadonlySet<string>): SyncRow {
  const kept: SyncRow = { id: row.id, clock: row.clock };
  for (const column of columns) kept[column] = row[column];
  return kept;
}
