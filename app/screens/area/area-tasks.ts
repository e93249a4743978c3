// An area page's open tasks, read as the Tasks page reads its lists: how many
// the area holds, and the rows of a window of a few hundred around the part
// of the list on screen, in the order in which they were stored. A tick, a
// quick add or another device's change reloads the count and the window,
// never every task of the area. When the rows changed since the last read
// are known (a write in this window), the reload reads the window's places
// (rowid and id) and whole only the rows that changed or came into the
// window; the others are kept as last read. When a changed row has left the
// window, the rows that follow it are read whole beside its places, so that
// a tick shows the row that comes in at the window's end without a second
// read.
//
// What the last load read is kept while the page is closed, with the changes
// heard since (`KeptRead`): opened again on the same area, the page reads the
// window's places and whole only the rows changed meanwhile, as after a write
// of its own.

import { useEffect, useMemo, useState } from 'react';
import type { ChangedRows, DatabaseAdapter, DbRow } from '../../data/adapter';
import { KeptRead } from '../../data/kept-read';
import { RecordMemo, useDatabase } from '../../data/live-query';
import { taskFromRow, type Task } from '../../data/records';
import { placeholders, recordColumnsSql } from '../../data/catalogue';
import { openingSize, useRowWindow, windowSize } from '../rows/row-window';

/** The open tasks of an area. */
const areaTasks = 'deleted_at IS NULL AND done_at IS NULL AND area_id = ?';

/** The rows a load of an area's window read, by rowid: what a later load keeps of them. */
export interface AreaWindowRead {
  /** Which load read them: a load that began earlier never replaces them. */
  readonly stamp: number;
  readonly areaId: string;
  /** Where the window began, and whether it was full (rows may follow it). */
  readonly from: number;
  readonly isFull: boolean;
  readonly rows: ReadonlyMap<number, DbRow>;
}

/** The most changed rows of a window for which the rows that follow it are read beside its places. */
const mostLeaving = 50;

let lastStamp = 0;

/**
 * The records of the rows the last area page read, at its opening and in its
 * whole window: a page opened again maps only the rows changed since. Each
 * memo keeps only the rows of its last read, so the two reads keep one each.
 */
const openingRecords = new RecordMemo<Task>('tasks', taskFromRow);
const windowRecords = new RecordMemo<Task>('tasks', taskFromRow);

/** The last load's read, kept while the page is closed (its key: the area). */
const keptReads = new KeptRead<AreaWindowRead>(['tasks']);

/** Keeps `read` as the last one, unless a load that began later has already been kept. */
function keepRead(reads: { current: AreaWindowRead | undefined } | undefined, read: AreaWindowRead): void {
  if (reads && (reads.current === undefined || reads.current.stamp < read.stamp)) reads.current = read;
}

/**
 * The area's open tasks, in stored order, with rows `from` to
 * `from + size - 1` loaded and undefined elsewhere. A row that does not read
 * as a task leaves its place empty. With `since` and what the last load read
 * (`reads`), rows that did not change are taken from that read; a row that
 * left the area between the two reads shows as loading until the reload its
 * change brings.
 */
export async function loadAreaTasks(
  db: DatabaseAdapter,
  input: {
    areaId: string;
    from: number;
    size: number;
    memo?: RecordMemo<Task>;
    /** The rows changed since the last load began, when known. */
    since?: ChangedRows;
    /** What the last load read, replaced here by what this one read. */
    reads?: { current: AreaWindowRead | undefined };
  },
): Promise<(Task | undefined)[]> {
  const stamp = ++lastStamp;
  const last = input.reads?.current;
  const base = last !== undefined && last.areaId === input.areaId && input.since !== undefined ? last : undefined;
  // The window is asked for beside the count, not after its answer: the
  // database reads both in one turn, and the page draws the rows a turn of
  // its own work sooner. When the rows changed are known, the window's
  // places only: a place names its row by rowid and id, so a rowid that now
  // holds another row (after a VACUUM) is read again.
  const windowColumns = base ? 'rowid, id' : `rowid, ${recordColumnsSql('tasks')}`;
  const changed = base ? (input.since!.get('tasks') ?? new Set<string>()) : new Set<string>();
  const [counted, windowRows, following] = await Promise.all([
    db.query(`SELECT count(*) AS n FROM tasks WHERE ${areaTasks}`, [input.areaId]),
    db.query(`SELECT ${windowColumns} FROM tasks WHERE ${areaTasks} ORDER BY rowid LIMIT ? OFFSET ?`, [
      input.areaId,
      input.size,
      input.from,
    ]),
    base ? readFollowing(db, { areaId: input.areaId, from: input.from, base, changed }) : noRows,
  ]);
  const count = Number(counted[0]?.n ?? 0);
  const items = new Array<Task | undefined>(count);
  const to = Math.min(input.from + input.size, count);
  if (input.from >= to) {
    keepRead(input.reads, { stamp, areaId: input.areaId, from: input.from, isFull: false, rows: new Map() });
    return items;
  }
  // A task added between the two reads may make the window longer than the count: the rows past it wait for the next load.
  const window = windowRows.slice(0, to - input.from);
  let placed: (DbRow | undefined)[] = window;
  if (base) {
    const followingRows = new Map<number, DbRow>(following.map((row) => [Number(row.rowid), row]));
    const readBeside = (place: DbRow): DbRow | undefined => {
      const row = followingRows.get(Number(place.rowid));
      return row?.id === place.id ? row : undefined;
    };
    const unread = window
      .filter((place) => {
        if (readBeside(place)) return false;
        const held = base.rows.get(Number(place.rowid));
        return held === undefined || held.id !== place.id || changed.has(String(place.id));
      })
      .map((place) => Number(place.rowid));
    const fresh = new Map<number, DbRow>();
    if (unread.length > 0) {
      const rows = await db.query(
        `SELECT rowid, ${recordColumnsSql('tasks')} FROM tasks WHERE rowid IN (${placeholders(unread.length)}) AND ${areaTasks}`,
        [...unread, input.areaId],
      );
      for (const row of rows) fresh.set(Number(row.rowid), row);
    }
    const unreadSet = new Set(unread);
    placed = window.map((place) => {
      const rowid = Number(place.rowid);
      return unreadSet.has(rowid) ? fresh.get(rowid) : (readBeside(place) ?? base.rows.get(rowid));
    });
  }
  const held = new Map<number, DbRow>();
  for (const row of placed) if (row) held.set(Number(row.rowid), row);
  keepRead(input.reads, { stamp, areaId: input.areaId, from: input.from, isFull: window.length >= input.size, rows: held });
  const rows = placed.filter((row): row is DbRow => row !== undefined);
  const memo = input.memo ?? new RecordMemo('tasks', taskFromRow);
  const tasks = memo.records(rows);
  // Rows that do not read are left out of `tasks`, and places whose row is not read stay empty: place the rest by id.
  let at = 0;
  for (let i = 0; i < placed.length && input.from + i < count; i++) {
    const row = placed[i];
    if (row && tasks[at]?.id === row.id) items[input.from + i] = tasks[at++];
  }
  return items;
}

const noRows: Promise<DbRow[]> = Promise.resolve([]);

/**
 * The rows that follow the last read's window, whole, as many as the rows of
 * that window that changed, and only if one of those has left the area's open
 * tasks: a tick in the window takes its row out and brings the next one in at
 * the window's end, which is then read beside the window's places rather than
 * after them. Nothing when the window moved, was not full, or too many of its
 * rows changed.
 */
function readFollowing(
  db: DatabaseAdapter,
  input: { areaId: string; from: number; base: AreaWindowRead; changed: ReadonlySet<string> },
): Promise<DbRow[]> {
  const { base } = input;
  if (base.from !== input.from || !base.isFull || input.changed.size === 0) return noRows;
  const leaving: string[] = [];
  let last = -Infinity;
  for (const [rowid, row] of base.rows) {
    last = Math.max(last, rowid);
    if (input.changed.has(String(row.id))) leaving.push(String(row.id));
  }
  if (leaving.length === 0 || leaving.length > mostLeaving) return noRows;
  return db.query(
    `SELECT rowid, ${recordColumnsSql('tasks')} FROM tasks WHERE ${areaTasks} AND rowid > ? ` +
      `AND (SELECT count(*) FROM tasks WHERE id IN (${placeholders(leaving.length)}) AND ${areaTasks}) < ? ORDER BY rowid LIMIT ?`,
    [input.areaId, last, ...leaving, input.areaId, leaving.length, leaving.length],
  );
}

/**
 * The live open tasks of `areaId`, loading the rows around the part on
 * screen (row-window.ts); `showRows` is told the rows drawn. Undefined until
 * the first load.
 */
export function useAreaTasks(areaId: string): {
  tasks: readonly (Task | undefined)[] | undefined;
  showRows: (first: number, last: number) => void;
} {
  const db = useDatabase();
  // The page opens with the first rows of the window only, as many as a
  // screen could show, and reads the rest of the window once they are drawn:
  // the list often lies below the area's events, out of sight. Opened again
  // on the area it showed last, it reads the whole window's places at once
  // and whole only the rows changed meanwhile.
  const [wholeWindowOf, setWholeWindowOf] = useState<string | undefined>(() => (keptReads.isKept(db, areaId) ? areaId : undefined));
  const isOpening = wholeWindowOf !== areaId;
  const { value, showRows } = useRowWindow({
    scope: areaId,
    tables: ['tasks'],
    key: `${areaId}|${isOpening ? 'opening' : 'window'}`,
    // The changes heard since the kept read began stand for those since the
    // last load: the kept read is the last load's, or the last page's.
    load: (db, from) =>
      keptReads.loadFrom(db, areaId, (reads, since) =>
        loadAreaTasks(db, {
          areaId,
          from,
          size: isOpening && from === 0 ? openingSize : windowSize,
          // A row loaded again unchanged keeps its record, so its drawn row need not render again.
          memo: isOpening ? openingRecords : windowRecords,
          since,
          reads,
        }),
      ),
  });
  useEffect(() => {
    if (isOpening && value !== undefined && value.length > openingSize) setWholeWindowOf(areaId);
  }, [isOpening, value, areaId]);
  return useMemo(() => ({ tasks: value, showRows }), [value, showRows]);
}
