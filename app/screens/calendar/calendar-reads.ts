// The events and tasks the calendar reads for the dates it shows
// (`calendarEvents`, `calendarTasks`). Each view keeps the rows it read last
// while the page is closed, with the change notices heard since
// (`KeptRead`): opened again on the same dates, it reads only the rows
// changed meanwhile, and nothing at all when none changed, and the rows read
// again unchanged keep their records. A notice that named no rows, or other
// dates, read everything, as the first open did.
//
// Day, week and month keep their reads apart: going from one to another and
// back finds each as it was left. Today's timetable keeps its own the same way.

import type { DbRow, SqlValue } from '../../data/adapter';
import { KeptRead, readKeptRows } from '../../data/kept-read';
import { RecordMemo, useLiveQuery } from '../../data/live-query';
import { eventFromRow, taskFromRow, type Event, type Task } from '../../data/records';
import { calendarEventParams, calendarEvents, calendarTaskParams, calendarTasks } from './calendar-items';
import type { CalendarMode } from './calendar-dates';

type Table = 'events' | 'tasks';

/** One list's kept read and records, made once at a module's top. */
export class ViewReads<R> {
  readonly rows: KeptRead<readonly DbRow[]>;
  readonly records: RecordMemo<R>;

  constructor(
    readonly table: Table,
    toEntity: (row: DbRow) => R | undefined,
  ) {
    this.rows = new KeptRead<readonly DbRow[]>([table]);
    this.records = new RecordMemo<R>(table, toEntity);
  }
}

function viewReads<R>(table: Table, toEntity: (row: DbRow) => R | undefined): Record<CalendarMode, ViewReads<R>> {
  return { day: new ViewReads(table, toEntity), week: new ViewReads(table, toEntity), month: new ViewReads(table, toEntity) };
}

const eventReads = viewReads<Event>('events', eventFromRow);
const taskReads = viewReads<Task>('tasks', taskFromRow);

/** The records of the rows `where` selects, read through `reads`; undefined before the first read. */
export function useViewRecords<R>(reads: ViewReads<R>, where: string, params: readonly SqlValue[]): R[] | undefined {
  return useLiveQuery({
    tables: [reads.table],
    key: `${reads.table}|${JSON.stringify(params)}`,
    load: async (db) =>
      reads.records.records(await readKeptRows(db, reads.rows, JSON.stringify(params), { table: reads.table, where, params })),
  });
}

/** The events that may show in the view's dates, as records; undefined before the first read. */
export function useCalendarEvents(mode: CalendarMode, first: string, last: string): Event[] | undefined {
  return useViewRecords(eventReads[mode], calendarEvents, calendarEventParams(first, last));
}

/** The tasks that may show in the view's dates, as records; undefined before the first read. */
export function useCalendarTasks(mode: CalendarMode, first: string, last: string): Task[] | undefined {
  return useViewRecords(taskReads[mode], calendarTasks, calendarTaskParams(first, last));
}
