// What a list that places every task it holds and loads whole only the tasks
// near the screen (Today, Upcoming) reads after a change whose rows it was
// told: the places of the changed rows, and the window's tasks that changed
// or were not loaded before.

import type { ChangedRows, DatabaseAdapter, DbRow, SqlValue } from '../../data/adapter';
import { placeholders, recordColumnsSql } from '../../data/catalogue';
import { RecordMemo, recordsFromRows, rowsAfterChange } from '../../data/live-query';
import { taskFromRow, type Task } from '../../data/records';

/**
 * Every listed task's place (`columns` of the tasks `where` and its `params`
 * pick), in stored order. The order is put here, on the row ids: the index
 * that finds the open tasks holds them by area, and an ORDER BY would have
 * the database copy every row into a sorted table first.
 */
export async function readPlaces(
  db: DatabaseAdapter,
  input: { columns: string; where: string; params: readonly SqlValue[] },
): Promise<DbRow[]> {
  const rows = await db.query(`SELECT rowid, ${input.columns} FROM tasks WHERE ${input.where}`, input.params);
  return rows.sort((a, b) => (a.rowid as number) - (b.rowid as number));
}

/**
 * What a load read, for the next load to start from: the places it read
 * for `key` (the day, and what else decides the list) in stored order, and
 * the records it read whole, by id. `stamp` orders the loads by their start,
 * so a slow older load never replaces a newer one's.
 */
export interface WindowReads {
  readonly stamp: number;
  readonly key: string;
  readonly placeRows: readonly DbRow[];
  readonly records: ReadonlyMap<string, Task>;
}

let lastStamp = 0;

/** A load of a list's window under way: where it starts from, and the places it read. */
export interface WindowLoad {
  /** Orders the loads by their start. */
  readonly stamp: number;
  /** The last load's read, when this one starts from it. */
  readonly base: WindowReads | undefined;
  /** The tasks changed since the last load began (none when the load reads everything). */
  readonly changed: ReadonlySet<string>;
  readonly placeRows: readonly DbRow[];
}

/**
 * Starts a load of the list `key` names: from the last load's read (`reads`)
 * when it was of the same key and the rows changed since are known
 * (`since`), its places with the changed rows read again (`columns` of those
 * `where` and its `params` still pick); otherwise every place, by `readAll`.
 */
export async function loadPlaces(
  db: DatabaseAdapter,
  input: {
    key: string;
    reads?: { current: WindowReads | undefined };
    since?: ChangedRows;
    columns: string;
    where: string;
    params: readonly SqlValue[];
    readAll: () => Promise<readonly DbRow[]>;
  },
): Promise<WindowLoad> {
  const stamp = ++lastStamp;
  const last = input.reads?.current;
  const base = last !== undefined && last.key === input.key && input.since !== undefined ? last : undefined;
  const changed = input.since?.get('tasks') ?? new Set<string>();
  const placeRows = base
    ? await rowsAfterChange(db, {
        table: 'tasks',
        last: base.placeRows,
        changed,
        columns: input.columns,
        where: input.where,
        params: input.params,
      })
    : await input.readAll();
  return { stamp, base, changed, placeRows };
}

/** Keeps what `load` read, with the `records` it read whole, unless a load that began later was kept already. */
export function keepWindowRead(
  reads: { current: WindowReads | undefined } | undefined,
  load: WindowLoad,
  key: string,
  records: ReadonlyMap<string, Task>,
): void {
  if (reads && (reads.current === undefined || reads.current.stamp < load.stamp))
    reads.current = { stamp: load.stamp, key, placeRows: load.placeRows, records };
}

/**
 * The tasks `wanted`, whole: those of the last read (`last`) that did not
 * change taken from it, the others read now. Without a last read every one
 * is read, through `records`, so that a row read again unchanged keeps its
 * task.
 */
export async function windowTasks(
  db: DatabaseAdapter,
  input: { wanted: readonly string[]; last?: ReadonlyMap<string, Task>; changed: ReadonlySet<string>; records?: RecordMemo<Task> },
): Promise<Map<string, Task>> {
  const { last, changed } = input;
  const loaded = new Map<string, Task>();
  const unread = last ? input.wanted.filter((id) => changed.has(id) || !last.has(id)) : input.wanted;
  if (last) for (const id of input.wanted) if (!changed.has(id) && last.has(id)) loaded.set(id, last.get(id)!);
  if (unread.length > 0) {
    const rows = await db.query(`SELECT ${recordColumnsSql('tasks')} FROM tasks WHERE id IN (${placeholders(unread.length)})`, unread);
    // A partial read keeps the memo of the last whole one: it maps its few rows itself.
    const read = last ? recordsFromRows('tasks', rows, taskFromRow) : (input.records ?? new RecordMemo('tasks', taskFromRow)).records(rows);
    for (const task of read) loaded.set(task.id, task);
  }
  return loaded;
}
