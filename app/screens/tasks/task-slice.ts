// The Tasks page reads only what it shows: how many open (or completed) tasks
// each area holds, and the rows of a window of a few hundred around the part
// of the list on screen, each group ordered and cut in the database. A tick,
// a quick add or another device's change reloads the counts and the window,
// never the whole table.
//
// The groups are those of `taskGroups`: the live areas in their order, then
// "No area" for tasks without an area or whose area is gone; within a group
// tasks keep the order in which they were stored.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { DatabaseAdapter, DbRow, SqlValue } from '../../data/adapter';
import { recordsFromRows, sameRow, useLiveQuery } from '../../data/live-query';
import { taskFromRow, type Area, type Task } from '../../data/records';
import { recordColumnsSql } from '../../data/catalogue';
import type { TaskView } from './task-groups';

/** Rows loaded ahead of and behind the part on screen. */
const windowStep = 50;
const windowSize = 4 * windowStep;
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
 * screen: `showRows` is told the first and last row drawn and moves the
 * window when they near its edge. Undefined until the first load.
 */
export function useTaskSlice(
  view: TaskView,
  areas: readonly Area[] | undefined,
): { groups: SlicedGroup[] | undefined; showRows: (first: number, last: number) => void } {
  const [from, setFrom] = useState(0);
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
  const loaded = useLiveQuery({
    tables: ['tasks'],
    key: areas === undefined ? undefined : `${view}|${from}|${areaKey}`,
    load: async (db) =>
      areas === undefined ? undefined : { view, from, groups: await loadTaskSlice(db, { view, areas, from, size: windowSize, toTask }) },
  });
  // Until the first load of a newly chosen view, the other view's rows are not shown as its own.
  const groups = loaded?.view === view ? loaded.groups : undefined;
  const hasArrived = loaded?.view === view && loaded.from === from;
  // The window as last drawn, and the one the rows shown ask for. Rows shown
  // within the window change no state, so a scroll redraws nothing above the
  // list until the window must move. The window moves once its load in
  // flight has arrived: a window that a fast scroll has already left is
  // never read.
  const shown = useRef({ view, from, hasArrived });
  const wanted = useRef({ view, from });
  useLayoutEffect(() => {
    shown.current = { view, from, hasArrived };
    if (wanted.current.view !== view) wanted.current = { view, from };
  });
  const showRows = useCallback((first: number, last: number) => {
    const { view, from, hasArrived } = shown.current;
    const current = wanted.current.view === view ? wanted.current.from : from;
    const margin = windowStep;
    const nearTop = current > 0 && first < current + margin;
    const nearEnd = last >= current + windowSize - margin;
    if (!nearTop && !nearEnd) return;
    // Centre the window on the rows shown, on a step, so small scrolls keep it.
    const centre = Math.floor((first + last) / 2);
    const next = Math.max(0, Math.floor((centre - windowSize / 2) / windowStep) * windowStep);
    if (next === current) return;
    wanted.current = { view, from: next };
    if (hasArrived) setFrom(next);
  }, []);
  useEffect(() => {
    const next = wanted.current;
    if (hasArrived && next.view === view && next.from !== from) setFrom(next.from);
  }, [hasArrived, view, from]);
  // A change of view starts again at the top.
  const [shownView, setShownView] = useState(view);
  if (shownView !== view) {
    setShownView(view);
    setFrom(0);
  }
  return useMemo(() => ({ groups, showRows }), [groups, showRows]);
}
