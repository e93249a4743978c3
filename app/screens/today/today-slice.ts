// Today reads only what it shows. A year of planning may leave hundreds of
// open tasks overdue; the page reads, for every task that can fall into its
// groups, only the columns that place it (its day, whether and when it was
// done, whether it is trashed), and the whole records of the few hundred rows
// around the part of the list on screen. A tick, a quick add or another
// device's change reloads those two, never every record.
//
// A write of this window names the rows it changed: the next load then reads
// those rows alone, their places and (where shown) their records, and keeps
// what the last load read of every other task. A change from elsewhere names
// no rows and reads everything again.
//
// What the last load read is kept while the page is closed, with the changes
// heard since (`KeptRead`): opened again on the same day, the page reads the
// places and records of the tasks changed meanwhile alone, as after a write
// of its own, and nothing when none changed. It then opens with its whole
// window at once: the rows it kept need no read.

import { useEffect, useMemo, useState } from 'react';
import type { ChangedRows, DatabaseAdapter } from '../../data/adapter';
import { KeptRead } from '../../data/kept-read';
import { RecordMemo, useDatabase } from '../../data/live-query';
import { taskFromRow, type Task } from '../../data/records';
import { todayBuckets, todayTaskParams, todayTasks } from '../../time/today';
import { openingSize, useRowWindow, windowSize } from '../rows/row-window';
import { keepWindowRead, loadPlaces, readPlaces, windowTasks, type WindowReads } from '../rows/window-tasks';

/** What sorts a task into Today's groups (`todayBuckets`). */
const placeColumns = 'id, created_at, deleted_at, done_at, due_date, due_at, due_tz, sched_start_at, sched_end_at, sched_tz';

/** The groups of the list, in the order drawn. */
const todayGroups = [
  ['overdue', 'Overdue'],
  ['today', 'Today'],
  ['done', 'Done today'],
] as const;

type TodayGroupKey = (typeof todayGroups)[number][0];

/** Every place of `today`, in stored order. */
const readTodayPlaces = (db: DatabaseAdapter, today: string, timeZone: string) =>
  readPlaces(db, { columns: placeColumns, where: todayTasks, params: todayTaskParams(today, timeZone) });

function groupsOf(tasks: readonly Task[], today: string, timeZone: string): { lists: Record<TodayGroupKey, Task[]>; scheduled: number } {
  const buckets = todayBuckets({ tasks, today, timeZone });
  return {
    lists: { overdue: buckets.overdue, today: buckets.dueToday, done: buckets.doneToday },
    scheduled: buckets.scheduledToday.length,
  };
}

/** The groups last sorted from every place: a load whose places did not change sorts none again. */
let lastGroups: { placed: readonly Task[]; today: string; timeZone: string; groups: ReturnType<typeof groupsOf> } | undefined;

function placedGroups(placed: readonly Task[], today: string, timeZone: string): ReturnType<typeof groupsOf> {
  const last = lastGroups;
  if (last !== undefined && last.placed === placed && last.today === today && last.timeZone === timeZone) return last.groups;
  const groups = groupsOf(placed, today, timeZone);
  lastGroups = { placed, today, timeZone, groups };
  return groups;
}

/** What a load read, for the next load to start from (its key: the day and the viewer's zone). */
export type TodayReads = WindowReads;

export interface TodayGroup {
  readonly key: TodayGroupKey;
  readonly title: string;
  /** The group's tasks: loaded in the window, undefined elsewhere. */
  readonly items: readonly (Task | undefined)[];
}

export interface TodaySlice {
  /** The groups that hold a task, in the order drawn. */
  readonly groups: TodayGroup[];
  /** How many tasks are scheduled today (they show in the timetable, not the list). */
  readonly scheduledToday: number;
  /** Every task the groups hold, with only the columns that place it. */
  readonly placed: Task[];
}

/**
 * Today's groups with the tasks among rows `from` to `from + size - 1`
 * (counted over all groups) loaded whole. `places` and `records` keep the
 * tasks of rows that did not change since the last read, so rows drawn from
 * them need not render again.
 */
export async function loadTodaySlice(
  db: DatabaseAdapter,
  input: {
    today: string;
    timeZone: string;
    from: number;
    size: number;
    places?: RecordMemo<Task>;
    records?: RecordMemo<Task>;
    /** What the last load read, replaced here by what this one read. */
    reads?: { current: TodayReads | undefined };
    /** The rows changed since the last load began, when known: only they are read again. */
    since?: ChangedRows;
  },
): Promise<TodaySlice> {
  const { today, timeZone } = input;
  const key = `${today}|${timeZone}`;
  const load = await loadPlaces(db, {
    key: key,
    reads: input.reads,
    since: input.since,
    columns: placeColumns,
    where: todayTasks,
    params: todayTaskParams(today, timeZone),
    readAll: () => readTodayPlaces(db, today, timeZone),
  });
  const { base, changed, placeRows } = load;
  const placed = (input.places ?? new RecordMemo('tasks', taskFromRow)).records(placeRows);
  const { lists, scheduled } = placedGroups(placed, today, timeZone);

  const wanted: string[] = [];
  let ordinal = 0;
  for (const [group] of todayGroups) {
    for (const task of lists[group]) {
      if (ordinal >= input.from && ordinal < input.from + input.size) wanted.push(task.id);
      ordinal += 1;
    }
  }
  const loaded = await windowTasks(db, { wanted, last: base?.records, changed, records: input.records });
  keepWindowRead(input.reads, load, key, loaded);
  // A task changed between the two reads (ticked, moved to another day)
  // shows as a row still loading until the change's own reload, which
  // follows at once.
  const shownIn = new Map<string, TodayGroupKey>();
  const loadedLists = groupsOf([...loaded.values()], today, timeZone).lists;
  for (const [group] of todayGroups) for (const task of loadedLists[group]) shownIn.set(task.id, group);
  const groups = todayGroups
    .filter(([group]) => lists[group].length > 0)
    .map(([group, title]) => ({
      key: group,
      title,
      items: lists[group].map((task) => (shownIn.get(task.id) === group ? loaded.get(task.id) : undefined)),
    }));
  return { groups, scheduledToday: scheduled, placed };
}

// The tasks of the list, kept between visits: a row that did not change
// since the page was last open keeps its task, and is not decoded again.
const todayPlaces = new RecordMemo<Task>('tasks', taskFromRow);
const todayRecords = new RecordMemo<Task>('tasks', taskFromRow);

/** The last load's read, kept while the page is closed (its key: the day and the viewer's zone). */
const keptReads = new KeptRead<TodayReads>(['tasks']);

/** Whether `slice` holds more rows than an opening reads whole: the rest of the window is read after the first draw. */
const isCut = (slice: TodaySlice | undefined) => (slice?.groups.reduce((rows, group) => rows + group.items.length, 0) ?? 0) > openingSize;

/**
 * The live groups of Today, loading the tasks around the part on screen:
 * `showRows` is told the first and last row drawn. Undefined until the first
 * load.
 */
export function useTodaySlice(input: { today: string; timeZone: string }): {
  slice: TodaySlice | undefined;
  showRows: (first: number, last: number) => void;
} {
  const { today, timeZone } = input;
  const db = useDatabase();
  const key = `${today}|${timeZone}`;
  // The page opens with the rows a screen could show, and reads the rest of
  // the window once they are drawn; opened again on a day it kept, it opens
  // with the whole window at once.
  const [isOpening, setIsOpening] = useState(() => !keptReads.isKept(db, key));
  const { value, showRows } = useRowWindow({
    scope: 'today',
    tables: ['tasks'],
    key: `${key}|${isOpening ? 'opening' : 'window'}`,
    // The changes heard since the kept read began stand for those since the
    // last load: the kept read is the last load's, or the last page's.
    load: (db, from) =>
      keptReads.loadFrom(db, key, (reads, since) =>
        loadTodaySlice(db, {
          today,
          timeZone,
          from,
          size: isOpening && from === 0 ? openingSize : windowSize,
          places: todayPlaces,
          records: todayRecords,
          reads,
          since,
        }),
      ),
  });
  useEffect(() => {
    if (isOpening && isCut(value)) setIsOpening(false);
  }, [isOpening, value]);
  return useMemo(() => ({ slice: value, showRows }), [value, showRows]);
}
