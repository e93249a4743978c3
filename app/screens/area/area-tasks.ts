// An area page's open tasks, read as the Tasks page reads its lists: how many
// the area holds, and the rows of a window of a few hundred around the part
// of the list on screen, in the order in which they were stored. A tick, a
// quick add or another device's change reloads the count and the window,
// never every task of the area.

import { useMemo, useRef } from 'react';
import type { DatabaseAdapter } from '../../data/adapter';
import { RecordMemo } from '../../data/live-query';
import { taskFromRow, type Task } from '../../data/records';
import { recordColumnsSql } from '../../data/catalogue';
import { useRowWindow, windowSize } from '../rows/row-window';

/** The open tasks of an area. */
const areaTasks = 'deleted_at IS NULL AND done_at IS NULL AND area_id = ?';

/**
 * The area's open tasks, in stored order, with rows `from` to
 * `from + size - 1` loaded and undefined elsewhere. A row that does not read
 * as a task leaves its place empty.
 */
export async function loadAreaTasks(
  db: DatabaseAdapter,
  input: { areaId: string; from: number; size: number; memo?: RecordMemo<Task> },
): Promise<(Task | undefined)[]> {
  // The window is asked for beside the count, not after its answer: the
  // database reads both in one turn, and the page draws the rows a turn of
  // its own work sooner. A window past the end reads no row.
  const [counted, windowRows] = await Promise.all([
    db.query(`SELECT count(*) AS n FROM tasks WHERE ${areaTasks}`, [input.areaId]),
    db.query(`SELECT ${recordColumnsSql('tasks')} FROM tasks WHERE ${areaTasks} ORDER BY rowid LIMIT ? OFFSET ?`, [
      input.areaId,
      input.size,
      input.from,
    ]),
  ]);
  const count = Number(counted[0]?.n ?? 0);
  const items = new Array<Task | undefined>(count);
  const to = Math.min(input.from + input.size, count);
  if (input.from >= to) return items;
  // A task added between the two reads may make the window longer than the count: the rows past it wait for the next load.
  const rows = windowRows.slice(0, to - input.from);
  const memo = input.memo ?? new RecordMemo('tasks', taskFromRow);
  const tasks = memo.records(rows);
  // Rows that do not read are left out of `tasks`: place the rest by id.
  let at = 0;
  for (let i = 0; i < rows.length && input.from + i < count; i++) {
    if (tasks[at]?.id === rows[i]!.id) items[input.from + i] = tasks[at++];
  }
  return items;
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
  // A row loaded again unchanged keeps its record, so its drawn row need not render again.
  const memo = useRef(new RecordMemo('tasks', taskFromRow));
  const { value, showRows } = useRowWindow({
    scope: areaId,
    tables: ['tasks'],
    key: areaId,
    load: (db, from) => loadAreaTasks(db, { areaId, from, size: windowSize, memo: memo.current }),
  });
  return useMemo(() => ({ tasks: value, showRows }), [value, showRows]);
}
