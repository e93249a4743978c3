// Applying the service's messages to the database. Each handler runs inside
// one transaction given by the engine and returns the engine's new last
// sequence number. Rows merge column by column (last writer wins), pushed
// changes are settled, refused ones reverted, purged rows removed, and the
// device's clock is advanced past every clock value it hears.
//
// Clocks and wrong wall clocks. The service refuses a clock value further
// ahead of its own clock than the allowed drift; every value it sends has
// passed that test, so the device applies and hears all of them, whatever its
// own wall clock says. A device whose wall clock is behind therefore never
// skips what it was sent, and takes the later clock on; skew spreads only as
// far as the service allows. A device whose wall clock is ahead beyond the
// drift has its changes refused for their clock: it stamps them again just
// above what the service holds, so nothing it saved is lost, and its stored
// clock comes down to values the service takes.
import { getColumnSpec } from '../data/catalogue';
import { isStorableRow } from '../data/records';
import {
  clockRefusedReason,
  formatHlc,
  isSyncedTable,
  receiveHlc,
  type Hlc,
  type AckMessage,
  type ChangesMessage,
  type PurgeMessage,
  type RejectMessage,
  type ServerMessage,
  type WelcomeMessage,
  type SyncCell,
  type SyncChange,
} from '@quillory/protocol';
import { clockOf, clockText, rowKey, type SyncRow } from './clock-map';
import { readClock } from './local-write';
import { unsentNotePrefix } from './unsent-notes';
import { isStorableMergedRow, mergeChanges } from './merge';
import {
  appendToOutbox,
  deleteOutboxChanges,
  deleteRow,
  findOutboxChanges,
  loadRows,
  readSyncState,
  rebuildOutbox,
  upsertMergedRows,
  upsertRow,
  writeLastSeq,
  writeSyncState,
  type Db,
} from './outbox';

interface HandlerContext<M> {
  tx: Db;
  message: M;
  lastSeq: number;
  /** The service's mark of `lastSeq`, when one is known. */
  lastMark?: string;
  deviceId: string;
  now: number;
}

/**
 * The mark that goes with the last sequence number `seq` after a message: the
 * one already held while the number stays, the message's own when the number
 * is the message's `seq`, and none otherwise (0 has none). The stored pair and
 * the engine's own pair both follow this one rule.
 */
export function markAfter(ctx: { lastSeq: number; lastMark?: string; message: ServerMessage }, seq: number): string | undefined {
  if (seq === ctx.lastSeq) return ctx.lastMark;
  const { message } = ctx;
  if ('seq' in message && seq === message.seq) return message.seqMark;
  return undefined;
}

function greatestOf(values: readonly Hlc[]): Hlc | undefined {
  let greatest: Hlc | undefined;
  for (const hlc of values) if (greatest === undefined || hlc > greatest) greatest = hlc;
  return greatest;
}

/** Advances the stored clock past the greatest heard value. */
async function mergeHeardClocks(args: { tx: Db; heard: readonly Hlc[]; deviceId: string; now: number }) {
  const greatest = greatestOf(args.heard);
  if (greatest === undefined) return;
  const local = await readClock(args.tx);
  const next = receiveHlc({ local, remote: greatest, now: args.now, deviceId: args.deviceId });
  await writeSyncState(args.tx, 'hlc', next);
}

type WelcomeContext = HandlerContext<WelcomeMessage> & {
  actor: string;
  newId: () => string;
  /** The epoch this engine last accepted; another window may have reset the device since. */
  knownEpoch?: string;
};

/**
 * Starts over when the history the device knew is not the service's: another
 * epoch (the service lost its history), a number beyond the service's newest,
 * or another mark for the device's number (the service was restored from an
 * earlier copy and has taken other changes since). `mark` is the mark of the
 * resulting last sequence number.
 */
export async function applyWelcome(ctx: WelcomeContext): Promise<{ lastSeq: number; isReset: boolean; mark?: string }> {
  const { tx, message } = ctx;
  const stored = await readSyncState(tx, 'epoch');
  const isOtherHistory =
    ctx.lastSeq > 0 && ctx.lastMark !== undefined && message.afterMark !== undefined && message.afterMark !== ctx.lastMark;
  const isReset = (stored !== undefined && stored !== message.epoch) || message.afterSeq > message.headSeq || isOtherHistory;
  if (!isReset) {
    if (stored === undefined) await writeSyncState(tx, 'epoch', message.epoch);
    if (ctx.knownEpoch !== undefined && ctx.knownEpoch !== message.epoch) {
      // Another window of this device already reset to this epoch and rebuilt
      // the outbox; this engine's own progress belongs to the old history.
      return { lastSeq: 0, isReset: true };
    }
    if (ctx.lastMark === undefined && message.afterMark !== undefined && ctx.lastSeq > 0) {
      // A number applied before the service kept marks takes the one it has now.
      await writeLastSeq(tx, ctx.lastSeq, message.afterMark);
      return { lastSeq: ctx.lastSeq, isReset: false, mark: message.afterMark };
    }
    return { lastSeq: ctx.lastSeq, isReset: false, mark: ctx.lastMark };
  }
  await writeSyncState(tx, 'epoch', message.epoch);
  await writeLastSeq(tx, 0);
  await rebuildOutbox(tx, { deviceId: ctx.deviceId, actor: ctx.actor, newId: ctx.newId });
  // The service may have lost the note bodies too: every note this device
  // holds is marked unsent, so the note store offers each one at the next
  // welcome, open in a window or not. A body whose note has no row is not
  // offered: its note was purged (devices of older builds kept such bodies).
  await tx.exec(
    'INSERT INTO sync_state (key, value) SELECT DISTINCT ? || note_id, ? FROM note_updates WHERE note_id IN (SELECT id FROM notes) ' +
      'ON CONFLICT(key) DO UPDATE SET value = excluded.value',
    [unsentNotePrefix, ctx.newId()],
  );
  return { lastSeq: 0, isReset: true };
}

export async function applyChangesMessage(ctx: HandlerContext<ChangesMessage>): Promise<number> {
  const { tx, message, lastSeq } = ctx;
  if (message.seq <= lastSeq) return lastSeq;
  const changes = message.changes;
  const rows = await loadRows(tx, changes);
  await upsertMergedRows(tx, mergeChanges(rows, changes).filter(isStorableMergedRow));
  await mergeHeardClocks({ tx, heard: changes.map((c) => c.hlc), deviceId: ctx.deviceId, now: ctx.now });
  await writeLastSeq(tx, message.seq, markAfter(ctx, message.seq));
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
  const pushed = await findOutboxChanges(
    tx,
    message.adjusted.map((a) => a.changeId),
  );
  const rows = await loadRows(
    tx,
    message.adjusted.map((a) => a.cell),
  );
  for (const { changeId, cell } of message.adjusted) {
    const change = pushed.get(changeId);
    const key = rowKey(cell.table, cell.rowId);
    const row = rows.get(key);
    if (!change || !row || cell.hlc === null) continue;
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
    await writeLastSeq(tx, lastSeq, markAfter(ctx, lastSeq));
    return { lastSeq, isRewound: true };
  }
  if (ctx.canAdvance && ctx.lastSeq === message.afterSeq && message.seq !== ctx.lastSeq) {
    await writeLastSeq(tx, message.seq, markAfter(ctx, message.seq));
    return { lastSeq: message.seq, isRewound: false };
  }
  return { lastSeq: ctx.lastSeq, isRewound: false };
}

/** Puts one refused column back to the service's value, or to its default when the service has none. */
async function revertRejectedChange(tx: Db, rows: Map<string, SyncRow>, change: SyncChange, current: readonly SyncCell[]): Promise<void> {
  const key = rowKey(change.table, change.rowId);
  const row = rows.get(key);
  const spec = getColumnSpec(change.table, change.column);
  if (!row || !spec) return;
  if (clockOf(row)[change.column] !== change.hlc) return;
  const cell = current.find((c) => c.table === change.table && c.rowId === change.rowId && c.column === change.column);
  const keep = cell && cell.hlc !== null && (cell.value !== null || spec.isNullable);
  const next = keep
    ? withCell(row, change.column, cell.value, cell.hlc as Hlc)
    : withCell(row, change.column, spec.defaultValue, undefined);
  rows.set(key, next);
  if (isStorableRow(next)) await upsertRow(tx, change.table, next);
  else await deleteRow(tx, change.table, change.rowId);
}

/**
 * A refused change whose clock the service would not take, stamped again just
 * above the service's own value for the cell (or as the oldest possible value
 * when it holds none), so that the service takes it. The row keeps its value;
 * the new stamp goes to the outbox. Nothing when the cell has been written
 * again since. Returns the new stamp.
 */
async function restampRefusedChange(args: {
  tx: Db;
  rows: Map<string, SyncRow>;
  change: SyncChange;
  current: readonly SyncCell[];
  deviceId: string;
  actor: string;
  batchId: string;
  newId: () => string;
}): Promise<Hlc | undefined> {
  const { tx, rows, change, deviceId } = args;
  const key = rowKey(change.table, change.rowId);
  const row = rows.get(key);
  if (!row || !getColumnSpec(change.table, change.column)) return undefined;
  if (clockOf(row)[change.column] !== change.hlc) return undefined;
  const cell = args.current.find((c) => c.table === change.table && c.rowId === change.rowId && c.column === change.column);
  const hlc = cell?.hlc != null ? receiveHlc({ remote: cell.hlc, now: 0, deviceId }) : formatHlc({ wall: 0, counter: 0, deviceId });
  const next = withCell(row, change.column, row[change.column], hlc);
  rows.set(key, next);
  await upsertRow(tx, change.table, next);
  await appendToOutbox(tx, [{ ...change, id: args.newId(), hlc, deviceId, actor: args.actor, batchId: args.batchId }]);
  return hlc;
}

type RejectContext = HandlerContext<RejectMessage> & { actor: string; newId: () => string };

export async function applyReject(ctx: RejectContext): Promise<number> {
  const { tx, message } = ctx;
  const changeIds = message.batches.flatMap((b) => b.changeIds);
  const missing = new Set(message.batches.flatMap((b) => b.missingRows.map((r) => rowKey(r.table, r.rowId))));
  // Each batch refused for its clock goes out again as one new batch.
  const restampBatch = new Map<string, string>();
  for (const batch of message.batches) {
    if (batch.reason !== clockRefusedReason) continue;
    const batchId = ctx.newId();
    for (const id of batch.changeIds) restampBatch.set(id, batchId);
  }
  const refused = await findOutboxChanges(tx, changeIds);
  const rows = await loadRows(tx, [...refused.values()]);
  const restamped: Hlc[] = [];
  let lowestRefusedClock: Hlc | undefined;
  for (const change of refused.values()) {
    const key = rowKey(change.table, change.rowId);
    if (missing.has(key)) {
      if (rows.delete(key)) await deleteRow(tx, change.table, change.rowId);
      continue;
    }
    const batchId = restampBatch.get(change.id);
    if (batchId === undefined) {
      await revertRejectedChange(tx, rows, change, message.current);
      continue;
    }
    if (lowestRefusedClock === undefined || change.hlc < lowestRefusedClock) lowestRefusedClock = change.hlc;
    const hlc = await restampRefusedChange({ ...ctx, rows, change, current: message.current, batchId });
    if (hlc !== undefined) restamped.push(hlc);
  }
  const heard = [...message.current.flatMap((c) => (c.hlc === null ? [] : [c.hlc])), ...restamped];
  const stored = await readClock(tx);
  const greatest = greatestOf(heard);
  if (stored !== undefined && lowestRefusedClock !== undefined && stored >= lowestRefusedClock && greatest !== undefined) {
    // The stored clock is as far ahead as a refused one: it comes down to the
    // greatest value the service holds or takes, and ticks on from there (or
    // from the wall clock, once that is right again).
    await writeSyncState(tx, 'hlc', receiveHlc({ remote: greatest, now: 0, deviceId: ctx.deviceId }));
  } else {
    await mergeHeardClocks({ tx, heard, deviceId: ctx.deviceId, now: ctx.now });
  }
  await deleteOutboxChanges(tx, changeIds);
  const lastSeq = Math.min(ctx.lastSeq, message.seq);
  await writeLastSeq(tx, lastSeq, markAfter(ctx, lastSeq));
  return lastSeq;
}

/** Removes purged rows; a purged note's document (its update log and unsent mark) goes with its row. */
export async function applyPurge(ctx: { tx: Db; message: PurgeMessage }): Promise<void> {
  for (const row of ctx.message.rows) {
    if (!isSyncedTable(row.table)) continue;
    await deleteRow(ctx.tx, row.table, row.id);
    if (row.table !== 'notes') continue;
    await ctx.tx.exec('DELETE FROM note_updates WHERE note_id = ?', [row.id]);
    await ctx.tx.exec('DELETE FROM sync_state WHERE key = ?', [unsentNotePrefix + row.id]);
  }
}
