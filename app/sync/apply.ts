// Applying the service's messages to the database. Each handler runs inside
// one transaction given by the engine and returns the engine's new last
// sequence number. Rows merge column by column (last writer wins), pushed
// changes are settled, refused ones reverted, purged rows removed, and the
// device's clock is advanced past every clock value it hears.
import { getColumnSpec } from '../data/catalogue';
import { isStorableRow } from '../data/records';
import {
  isSyncedTable,
  isWithinDrift,
  receiveHlc,
  type Hlc,
  type AckMessage,
  type ChangesMessage,
  type PurgeMessage,
  type RejectMessage,
  type WelcomeMessage,
  type SyncCell,
  type SyncChange,
} from '@quillory/protocol';
import { clockOf, clockText, rowKey, type SyncRow } from './clock-map';
import { readClock } from './local-write';
import { applyChanges } from './merge';
import {
  deleteOutboxChanges,
  deleteRow,
  findOutboxChanges,
  loadRows,
  readSyncState,
  rebuildOutbox,
  upsertRow,
  upsertRows,
  writeLastSeq,
  writeSyncState,
  type Db,
} from './outbox';

export interface HandlerContext<M> {
  tx: Db;
  message: M;
  lastSeq: number;
  deviceId: string;
  now: number;
}

/** Advances the stored clock past the greatest heard value. */
export async function mergeHeardClocks(args: { tx: Db; heard: readonly Hlc[]; deviceId: string; now: number }) {
  // Values beyond the allowed drift were refused; they must not drag the clock
  // into the future either.
  const heard = args.heard.filter((hlc) => isWithinDrift(hlc, args.now));
  if (heard.length === 0) return;
  let greatest = heard[0];
  for (const hlc of heard) if (hlc > greatest) greatest = hlc;
  const local = await readClock(args.tx, args.now);
  const next = receiveHlc({ local, remote: greatest, now: args.now, deviceId: args.deviceId });
  await writeSyncState(args.tx, 'hlc', next);
}

export type WelcomeContext = HandlerContext<WelcomeMessage> & {
  actor: string;
  newId: () => string;
  /** The epoch this engine last accepted; another window may have reset the device since. */
  knownEpoch?: string;
};

export async function applyWelcome(ctx: WelcomeContext): Promise<{ lastSeq: number; isReset: boolean }> {
  const { tx, message } = ctx;
  const stored = await readSyncState(tx, 'epoch');
  const isReset = (stored !== undefined && stored !== message.epoch) || message.afterSeq > message.headSeq;
  if (!isReset) {
    if (stored === undefined) await writeSyncState(tx, 'epoch', message.epoch);
    if (ctx.knownEpoch !== undefined && ctx.knownEpoch !== message.epoch) {
      // Another window of this device already reset to this epoch and rebuilt
      // the outbox; this engine's own progress belongs to the old history.
      return { lastSeq: 0, isReset: true };
    }
    return { lastSeq: ctx.lastSeq, isReset: false };
  }
  await writeSyncState(tx, 'epoch', message.epoch);
  await writeLastSeq(tx, 0);
  await rebuildOutbox(tx, { deviceId: ctx.deviceId, actor: ctx.actor, newId: ctx.newId });
  return { lastSeq: 0, isReset: true };
}

export async function applyChangesMessage(ctx: HandlerContext<ChangesMessage>): Promise<number> {
  const { tx, message, lastSeq } = ctx;
  if (message.seq <= lastSeq) return lastSeq;
  // A clock value far ahead of this device's wall clock is refused for its
  // cell: it would win every later edit of the column.
  const changes: SyncChange[] = message.changes.filter((c) => isWithinDrift(c.hlc, ctx.now));
  const rows = await loadRows(tx, changes);
  const merged = applyChanges(rows, changes);
  // Consecutive rows of one table go together; the order of first touch is kept.
  let run: typeof merged.touched = [];
  for (const entry of merged.touched) {
    if (run.length > 0 && run[0].table !== entry.table) {
      await upsertRows(tx, run[0].table, run.map((e) => e.row));
      run = [];
    }
    run.push(entry);
  }
  if (run.length > 0) await upsertRows(tx, run[0].table, run.map((e) => e.row));
  await mergeHeardClocks({ tx, heard: changes.map((c) => c.hlc), deviceId: ctx.deviceId, now: ctx.now });
  await writeLastSeq(tx, message.seq);
  return message.seq;
}

function withCell(row: SyncRow, column: string, value: unknown, hlc: Hlc | undefined): SyncRow {
  const clock = clockOf(row);
  if (hlc === undefined) delete clock[column];
  else clock[column] = hlc;
  return { ...row, [column]: value, clock: clockText(clock) };
}

export async function applyAck(
  ctx: HandlerContext<AckMessage> & { canAdvance: boolean },
): Promise<{ lastSeq: number; isRewound: boolean }> {
  const { tx, message } = ctx;
  const pushed = await findOutboxChanges(tx, message.adjusted.map((a) => a.changeId));
  const rows = await loadRows(tx, message.adjusted.map((a) => a.cell));
  for (const { changeId, cell } of message.adjusted) {
    const change = pushed.get(changeId);
    const key = rowKey(cell.table, cell.rowId);
    const row = rows.get(key);
    if (!change || !row || cell.hlc === null) continue;
    if (!isWithinDrift(cell.hlc, ctx.now)) continue;
    const spec = getColumnSpec(cell.table, cell.column);
    if (!spec || (cell.value === null && !spec.isNullable)) continue;
    if (clockOf(row)[cell.column] !== change.hlc) continue;
    const next = withCell(row, cell.column, cell.value, cell.hlc);
    await upsertRow(tx, cell.table, next);
    rows.set(key, next);
  }
  await mergeHeardClocks({
    tx,
    heard: message.adjusted.flatMap((a) => (a.cell.hlc === null ? [] : [a.cell.hlc])),
    deviceId: ctx.deviceId,
    now: ctx.now,
  });
  await deleteOutboxChanges(tx, message.changeIds);
  if (message.adjusted.length > 0) {
    const lastSeq = Math.min(ctx.lastSeq, message.seq);
    await writeLastSeq(tx, lastSeq);
    return { lastSeq, isRewound: true };
  }
  if (ctx.canAdvance && ctx.lastSeq === message.afterSeq && message.seq !== ctx.lastSeq) {
    await writeLastSeq(tx, message.seq);
    return { lastSeq: message.seq, isRewound: false };
  }
  return { lastSeq: ctx.lastSeq, isRewound: false };
}

/** Puts one refused column back to the service's value, or to its default when the service has none. */
export async function revertRejectedChange(
  tx: Db,
  rows: Map<string, SyncRow>,
  change: SyncChange,
  current: readonly SyncCell[],
): Promise<void> {
  const key = rowKey(change.table, change.rowId);
  const row = rows.get(key);
  const spec = getColumnSpec(change.table, change.column);
  if (!row || !spec) return;
  if (clockOf(row)[change.column] !== change.hlc) return;
  const cell = current.find(
    (c) => c.table === change.table && c.rowId === change.rowId && c.column === change.column,
  );
  const keep = cell && cell.hlc !== null && (cell.value !== null || spec.isNullable);
  const next = keep
    ? withCell(row, change.column, cell.value, cell.hlc as Hlc)
    : withCell(row, change.column, spec.defaultValue, undefined);
  rows.set(key, next);
  if (isStorableRow(next)) await upsertRow(tx, change.table, next);
  else await deleteRow(tx, change.table, change.rowId);
}

export async function applyReject(ctx: HandlerContext<RejectMessage>): Promise<number> {
  const { tx, message } = ctx;
  const changeIds = message.batches.flatMap((b) => b.changeIds);
  const missing = new Set(message.batches.flatMap((b) => b.missingRows.map((r) => rowKey(r.table, r.rowId))));
  const refused = await findOutboxChanges(tx, changeIds);
  const rows = await loadRows(tx, [...refused.values()]);
  for (const change of refused.values()) {
    const key = rowKey(change.table, change.rowId);
    if (missing.has(key)) {
      if (rows.delete(key)) await deleteRow(tx, change.table, change.rowId);
      continue;
    }
    await revertRejectedChange(tx, rows, change, message.current);
  }
  await mergeHeardClocks({
    tx,
    heard: message.current.flatMap((c) => (c.hlc === null ? [] : [c.hlc])),
    deviceId: ctx.deviceId,
    now: ctx.now,
  });
  await deleteOutboxChanges(tx, changeIds);
  const lastSeq = Math.min(ctx.lastSeq, message.seq);
  await writeLastSeq(tx, lastSeq);
  return lastSeq;
}

export async function applyPurge(ctx: { tx: Db; message: PurgeMessage }): Promise<void> {
  for (const row of ctx.message.rows) {
    if (isSyncedTable(row.table)) await deleteRow(ctx.tx, row.table, row.id);
  }
}
