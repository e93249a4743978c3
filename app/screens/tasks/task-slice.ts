// The Tasks page reads only what it shows: how many open (or completed) tasks
// each area holds, and the rows of a window of a few hundred around the part
// of the list on screen, each group ordered and cut in the database. A tick,
// a quick add or another device's change reloads the counts and the window,
// never the whole table.
//
// The groups are those of `taskGroups`: the live areas in their order, then
// "No area" for tasks without an area or whose area is gone; within a group
// tasks keep the order in which they were stored.

import { useCallback, useMemo, useRef } from 'react';
import type { DatabaseAdapter, DbRow, SqlValue } from '../../data/adapter';
import { recordsFromRows, sameRow } from '../../data/live-query';
import { taskFromRow, type Area, type Task } from '../../data/records';
import { recordColumnsSql } from '../../data/catalogue';
import type { TaskView } from './task-groups';
import { useRowWindow, windowSize } from '../rows/row-window';

/** Records kept for rows loaded again: a few windows' worth. */
const maxKnownRows = 5 * windowSize;

export interface SlicedGroup {
  readonly key: string;
  readonly title: string;
  readonly count: number;
  /** The group's rows: loaded ones in the window, undefined elsewhere. */
  readonly items: readonly (Task | undefined)[];
}

interface GroupPlan {
  readonly key: string;
  readonly title: string;
  /** The area's id, or the live areas' ids for "No area". */
  readonly areaId?: string;
  readonly others?: readonly string[];
}

const noAreaTitle = 'No area';

function stateClause(view: TaskView): string {
  return `deleted_at IS NULL AND done_at IS ${view === 'done' ? 'NOT ' : ''}NULL`;
}

function groupClause(plan: GroupPlan): { sql: string; params: SqlValue[] } {
  if (plan.areaId !== undefined) return { sql: 'area_id = ?', params: [plan.areaId] };
  const others = plan.others ?? [];
  if (others.length === 0) return { sql: '1 = 1', params: [] };
  return { sql: `(area_id IS NULL OR area_id NOT IN (${others.map(() => '?').join(', ')}))`, params: [...others] };
}

/**
 * Loads the groups of `view` with rows `from` to `from + size - 1` (counted
 * over all groups) filled in; the other rows stay undefined.
 */
export async function loadTaskSlice(
  db: DatabaseAdapter,
  input: { view: TaskView; areas: readonly Area[]; from: number; size: number; toTask?: (row: DbRow) => Task | undefined },
): Promise<SlicedGroup[]> {
  const live = input.areas.filter((a) => a.deletedAt === undefined);
  const plans: GroupPlan[] = live.map((a) => ({ key: a.id, title: a.name, areaId: a.id }));
  plans.push({ key: 'none', title: noAreaTitle, others: live.map((a) => a.id) });
  const counted = await db.query(`SELECT area_id, count(*) AS n FROM tasks WHERE ${stateClause(input.view)} GROUP BY area_id`);
  const perArea = new Map<unknown, number>(counted.map((row) => [row.area_id ?? null, Number(row.n)]));
  const liveIds = new Set(live.map((a) => a.id));
  let unfiled = 0;
  for (const [areaId, n] of perArea) if (typeof areaId !== 'string' || !liveIds.has(areaId)) unfiled += n;

  const groups: SlicedGroup[] = [];
  let start = 0;
  for (const plan of plans) {
    const count = plan.areaId !== undefined ? (perArea.get(plan.areaId) ?? 0) : unfiled;
    if (count === 0) continue;
    const items: (Task | undefined)[] = new Array<Task | undefined>(count);
    const from = Math.max(input.from, start);
    const to = Math.min(input.from + input.size, start + count);
    if (from < to) {
      const where = groupClause(plan);
      const rows: DbRow[] = await db.query(
        `SELECT ${recordColumnsSql('tasks')} FROM tasks WHERE ${stateClause(input.view)} AND ${where.sql} ORDER BY rowid LIMIT ? OFFSET ?`,
        [...where.params, to - from, from - start],
      );
      recordsFromRows('tasks', rows, input.toTask ?? taskFromRow).forEach((task, i) => {
        if (from - start + i < count) items[from - start + i] = task;
      });
    }
    groups.push({ key: plan.key, title: plan.title, count, items });
    start += count;
  }
  return groups;
}

/**
 * The live groups of the Tasks page, loading the rows around the part on
 * screen (row-window.ts). Undefined until the first load.
 */
export function useTaskSlice(
  view: TaskView,
  areas: readonly Area[] | undefined,
): { groups: SlicedGroup[] | undefined; showRows: (first: number, last: number) => void } {
  // A row loaded again unchanged keeps its record, so its drawn row need not render again.
  const known = useRef(new Map<unknown, { row: DbRow; task: Task | undefined }>());
  const toTask = useCallback((row: DbRow): Task | undefined => {
    const seen = known.current.get(row.id);
    if (seen && sameRow(seen.row, row)) return seen.task;
    if (known.current.size >= maxKnownRows) known.current.clear();
    const task = taskFromRow(row);
    known.current.set(row.id, { row, task });
    return task;
  }, []);
  const areaKey = areas?.map((a) => `${a.id}:${a.name}:${a.deletedAt ?? ''}`).join('|');
  const { value, showRows } = useRowWindow({
    scope: view,
    tables: ['tasks'],
    key: areaKey,
    load: (db, from) => loadTaskSlice(db, { view, areas: areas ?? [], from, size: windowSize, toTask }),
  });
  return useMemo(() => ({ groups: value, showRows }), [value, showRows]);
}
