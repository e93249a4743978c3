// Upcoming reads only what it shows. A year of open tasks may hold more than
// a thousand from today on; the page reads, for every one of them, only the
// columns that place it (its day and its time on that day), and the whole
// records of the few hundred rows around the part of the list on screen. A
// tick, a quick add or another device's change reloads those two, never
// every record.
//
// A task's day is read in the viewer's zone, so the days cannot be cut in
// the database: the places are grouped and ordered here, exactly as the
// whole records would be (`upcomingGroups`, `dayOrder`).
//
// A write of this window names the rows it changed: the next load then reads
// those rows alone, their places and (where shown) their records, and keeps
// what the last load read of every other task. A change from elsewhere names
// no rows and reads everything again.
//
// The days need the events' occurrences too. On opening, the places are
// read at once, beside the events, not after them: the database reads the
// places while the page works out the occurrences.
//
// What the last load read is kept while the page is closed, with the changes
// heard since (`KeptRead`): opened again on the same day, the page reads the
// places and records of the tasks changed meanwhile alone, as after a write
// of its own, and nothing when none changed.

import { useEffect, useMemo, useRef } from 'react';
import type { ChangedRows, DatabaseAdapter, DbRow } from '../../data/adapter';
import { KeptRead } from '../../data/kept-read';
import { RecordMemo, useDatabase } from '../../data/live-query';
import { taskFromRow, type Task } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import { useRowWindow, windowSize } from '../rows/row-window';
import { keepWindowRead, loadPlaces, readPlaces, windowTasks, type WindowReads } from '../rows/window-tasks';
import { dayOrder, upcomingGroups, upcomingTaskParams, upcomingTasks, type UpcomingItem } from './upcoming-groups';

/**
 * What places a task on the page: its day and its time on that day. Every
 * task read is open and not trashed (`upcomingTasks`).
 */
const placeColumns = 'id, created_at, due_date, due_at, due_tz, sched_start_at, sched_end_at, sched_tz';

/** Every listed task's place, in stored order. */
const readUpcomingPlaces = (db: DatabaseAdapter, today: string) =>
  readPlaces(db, { columns: placeColumns, where: upcomingTasks, params: upcomingTaskParams(today) });

/**
 * The tasks mapped from the places and the whole rows the page read last.
 * They outlive the page: opened again, it maps only the rows that changed
 * meanwhile.
 */
const placeRecords = new RecordMemo<Task>('tasks', taskFromRow);
const wholeRecords = new RecordMemo<Task>('tasks', taskFromRow);

/** What a load read, for the next load to start from (its key: the day). */
export type UpcomingReads = WindowReads;

/** The last load's read, kept while the page is closed (its key: the day). */
const keptReads = new KeptRead<UpcomingReads>(['tasks']);

export interface UpcomingDay {
  readonly date: string;
  /** The day's rows: events always, tasks where loaded in the window, undefined elsewhere. */
  readonly items: readonly (UpcomingItem | undefined)[];
}

export interface UpcomingSlice {
  readonly days: UpcomingDay[];
  /** Every open task listed, with only the columns that place it. */
  readonly placed: Task[];
}

/**
 * The page's days with the tasks among rows `from` to `from + size - 1`
 * (counted over all days, events included) loaded whole. `places` and
 * `records` keep the tasks of rows that did not change since the last read,
 * so rows drawn from them need not render again.
 */
export async function loadUpcomingSlice(
  db: DatabaseAdapter,
  input: {
    today: string;
    timeZone: string;
    occurrences: readonly Occurrence[];
    from: number;
    size: number;
    places?: RecordMemo<Task>;
    records?: RecordMemo<Task>;
    /** The places as read already, since the last write to the tasks; else they are read here. */
    placeRows?: Promise<readonly DbRow[]>;
    /** What the last load read, replaced here by what this one read. */
    reads?: { current: UpcomingReads | undefined };
    /** The rows changed since the last load began, when known: only they are read again. */
    since?: ChangedRows;
  },
): Promise<UpcomingSlice> {
  const { today, timeZone } = input;
  const load = await loadPlaces(db, {
    key: today,
    reads: input.reads,
    since: input.since,
    columns: placeColumns,
    where: upcomingTasks,
    params: upcomingTaskParams(today),
    readAll: () => input.placeRows ?? readUpcomingPlaces(db, today),
  });
  const { base, changed, placeRows } = load;
  const placed = (input.places ?? new RecordMemo('tasks', taskFromRow)).records(placeRows);
  const ordered = orderedDays(placed, input.occurrences, today, timeZone);

  const wanted: string[] = [];
  let ordinal = 0;
  for (const day of ordered) {
    for (const item of day.items) {
      if (item.kind === 'task' && ordinal >= input.from && ordinal < input.from + input.size) wanted.push(item.task.id);
      ordinal += 1;
    }
  }
  const loaded = await windowTasks(db, { wanted, last: base?.records, changed, records: input.records });
  keepWindowRead(input.reads, load, today, loaded);
  // A task changed between the two reads shows as a row still loading until
  // the change's own reload, which follows at once.
  const days = ordered.map((day) => ({
    date: day.date,
    items: day.items.map((item): UpcomingItem | undefined => {
      if (item.kind === 'event') return item;
      const task = loaded.get(item.task.id);
      return task && task.completedAt === undefined && task.deletedAt === undefined ? { kind: 'task', task } : undefined;
    }),
  }));
  return { days, placed };
}

interface OrderedDay {
  readonly date: string;
  readonly items: readonly UpcomingItem[];
}

/** The last days put in order, with what they were made of. */
let lastOrdered:
  { placed: readonly Task[]; occurrences: readonly Occurrence[]; today: string; timeZone: string; days: OrderedDay[] } | undefined;

/**
 * The days with every row in order, tasks by their place. Taken as they were
 * when made of the same places and occurrences: a page opened again with
 * nothing changed, or a window moved by a scroll, orders nothing again. When
 * tasks only left the list (a tick, a task trashed), the last days are kept
 * without them: a day's order holds without the rows taken out of it, and
 * placing a year of tasks in their days again is most of a tick's cost.
 */
function orderedDays(placed: readonly Task[], occurrences: readonly Occurrence[], today: string, timeZone: string): OrderedDay[] {
  const last = lastOrdered;
  const isSameDays = last !== undefined && last.occurrences === occurrences && last.today === today && last.timeZone === timeZone;
  if (isSameDays && last.placed === placed) return last.days;
  const days =
    (isSameDays ? daysWithout(last, placed) : undefined) ??
    upcomingGroups({ occurrences, tasks: placed, today, timeZone }).map((group) => ({
      date: group.date,
      items: dayOrder(group.occurrences, group.tasks, timeZone),
    }));
  lastOrdered = { placed, occurrences, today, timeZone, days };
  return days;
}

/**
 * The last days without the tasks no longer placed, when every task placed
 * now was placed then, unchanged; undefined when a task came or changed.
 */
function daysWithout(last: { placed: readonly Task[]; days: OrderedDay[] }, placed: readonly Task[]): OrderedDay[] | undefined {
  if (placed.length > last.placed.length) return undefined;
  const before = new Set(last.placed);
  if (!placed.every((task) => before.has(task))) return undefined;
  const kept = new Set(placed);
  const days: OrderedDay[] = [];
  for (const day of last.days) {
    const items = day.items.filter((item) => item.kind === 'event' || kept.has(item.task));
    if (items.length === day.items.length) days.push(day);
    else if (items.length > 0) days.push({ date: day.date, items });
  }
  return days;
}

/**
 * The live days of Upcoming, loading the tasks around the part on screen:
 * `showRows` is told the first and last row drawn. Undefined until the
 * first load, and while the occurrences are not known yet.
 */
export function useUpcomingSlice(input: { today: string; timeZone: string; occurrences: readonly Occurrence[] | undefined }): {
  slice: UpcomingSlice | undefined;
  showRows: (first: number, last: number) => void;
} {
  const { today, timeZone, occurrences } = input;
  const places = useRef(placeRecords);
  const records = useRef(wholeRecords);
  const takeAhead = usePlacesAhead(today, occurrences === undefined);
  // A new token whenever what the days are made of changes, other than the tasks (which are watched).
  const key = useMemo(() => (occurrences === undefined ? undefined : { today, timeZone, occurrences }), [today, timeZone, occurrences]);
  const { value, showRows } = useRowWindow({
    scope: 'upcoming',
    tables: ['tasks'],
    key,
    // The changes heard since the kept read began stand for those since the
    // last load: the kept read is the last load's, or the last page's.
    load: (db, from) =>
      keptReads.loadFrom(db, today, (reads, since) =>
        loadUpcomingSlice(db, {
          today,
          timeZone,
          occurrences: occurrences ?? [],
          from,
          size: windowSize,
          places: places.current,
          records: records.current,
          placeRows: reads.current === undefined ? takeAhead(today) : undefined,
          reads,
          since,
        }),
      ),
  });
  return useMemo(() => ({ slice: value, showRows }), [value, showRows]);
}

/**
 * Reads the places of `today` ahead while `isWaiting` (the occurrences are
 * not known yet). Returns the function that hands that read over, once, to
 * the first load: undefined when the day is another, or a write to the tasks
 * came after the read was asked for (its rows may miss it).
 */
function usePlacesAhead(today: string, isWaiting: boolean): (today: string) => Promise<readonly DbRow[]> | undefined {
  const db = useDatabase();
  const ahead = useRef<{ today: string; rows: Promise<DbRow[]> } | undefined>(undefined);
  useEffect(() => {
    // A page opened again starts from the kept read, reading only what changed.
    if (!isWaiting || keptReads.isKept(db, today)) return;
    const read = { today, rows: readUpcomingPlaces(db, today) };
    // A read that fails is read again by the load, which reports its failure.
    read.rows.catch(() => {});
    ahead.current = read;
    const stop = db.onChange((tables) => {
      if (tables.has('tasks') && ahead.current === read) ahead.current = undefined;
    });
    // The first load starts in the same commit as this cleanup (the
    // occurrences arrived), so no write can come between: the read is kept
    // for it.
    return stop;
  }, [db, today, isWaiting]);
  return (wanted) => {
    const read = ahead.current;
    ahead.current = undefined;
    return read?.today === wanted ? read.rows : undefined;
  };
}
