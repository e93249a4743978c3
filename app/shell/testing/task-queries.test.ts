// The screens' task queries, answered alike by SQLite and by the fake database of the interface's tests.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DatabaseAdapter } from '../../data/adapter';
import { openDesktopDatabase } from '../../data/desktop-adapter';
import { eventToRow, taskToRow, type Area, type Event, type Task } from '../../data/records';
import { runMigrations } from '../../data/schema';
import { tempDatabaseFile } from '../../data/testing/temp-database';
import { createTestHost } from '../../data/testing/test-host';
import { recordQueries } from '../../data/testing/recorded-queries';
import { createFakeDatabase } from '../../sync/testing/fake-services';
import { event, task } from '../../time/testing';
import { eventsBetween, eventsBetweenParams } from '../../time/event-reads';
import { loadTaskSlice } from '../../screens/tasks/task-slice';
import { calendarTaskParams, calendarTasks } from '../../screens/calendar/calendar-items';
import { upcomingTaskParams, upcomingTasks } from '../../screens/upcoming/upcoming-groups';
import { todayTaskParams, todayTasks } from '../../time/today';

const area = (id: string, name: string, deletedAt?: number): Area => ({
  id,
  name,
  color: 'blue',
  sortKey: id,
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
  ...(deletedAt === undefined ? {} : { deletedAt }),
});
const areas = [area('b', 'Work'), area('a', 'Home'), area('gone', 'Old', 3)];
const at = (iso: string) => Date.parse(iso);
const tasks: Task[] = [
  task({ title: 'Loose' }),
  task({ title: 'Fix sink', areaId: 'a' }),
  task({ title: 'Report', areaId: 'b' }),
  task({ title: 'Orphan', areaId: 'deleted-area' }),
  task({ title: 'Shipped', areaId: 'b', completedAt: 2 }),
  task({ title: 'Binned', areaId: 'a', deletedAt: 2 }),
  task({ title: 'Slides', areaId: 'b' }),
  task({ title: 'Filed in the bin', areaId: 'gone' }),
  task({ title: 'Dentist', areaId: 'a', due: { kind: 'date', date: '2026-03-12' } }),
  task({ title: 'Call at ten', due: { kind: 'time', at: at('2026-03-20T09:00:00Z'), timeZone: 'Europe/Berlin' } }),
  task({ title: 'Planned', schedule: { start: at('2026-03-10T22:00:00Z'), end: at('2026-03-10T23:00:00Z'), timeZone: 'Europe/Berlin' } }),
  task({ title: 'Long ago', due: { kind: 'date', date: '2025-01-02' } }),
  task({ title: 'Filed', due: { kind: 'date', date: '2026-03-13' }, completedAt: 4 }),
];

const berlin = 'Europe/Berlin';
const timed = (start: string, end: string) => ({ kind: 'timed' as const, start: at(start), end: at(end), timeZone: berlin });
const events: Event[] = [
  event({ title: 'Standup', timing: timed('2026-03-09T08:00:00Z', '2026-03-09T08:15:00Z') }),
  event({ title: 'Weekly', timing: timed('2025-01-06T09:00:00Z', '2025-01-06T10:00:00Z'), recurrence: 'FREQ=WEEKLY' }),
  event({ title: 'Moved one', timing: timed('2025-06-02T11:00:00Z', '2025-06-02T12:00:00Z'), seriesId: 'weekly', recurrenceId: 'x' }),
  event({ title: 'Long ago', timing: timed('2025-01-06T09:00:00Z', '2025-01-06T10:00:00Z') }),
  event({ title: 'Trip', timing: { kind: 'allDay', startDate: '2026-03-13', endDate: '2026-03-16' } }),
  event({ title: 'Spans the week', timing: timed('2026-03-01T09:00:00Z', '2026-04-01T09:00:00Z') }),
  event({ title: 'Deleted', timing: timed('2026-03-10T08:00:00Z', '2026-03-10T09:00:00Z'), deletedAt: 5 }),
  event({ title: 'Next month', timing: { kind: 'allDay', startDate: '2026-04-20', endDate: '2026-04-21' } }),
];

let cleanup = (): void => {};
afterEach(() => cleanup());

/** The same rows in SQLite and in the component tests' fake database: both answer the page alike. */
const databases: [string, () => Promise<DatabaseAdapter>][] = [
  [
    'SQLite',
    async () => {
      const temp = tempDatabaseFile();
      cleanup = temp.cleanup;
      const db = await openDesktopDatabase(createTestHost({ file: temp.file, label: 'main' }));
      await runMigrations(db);
      const rows = [...tasks.map((t) => ['tasks', taskToRow(t)] as const), ...events.map((e) => ['events', eventToRow(e)] as const)];
      for (const [table, row] of rows) {
        const columns = Object.keys(row);
        await db.exec(
          `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
          columns.map((c) => row[c] as string | number | null),
        );
      }
      return db;
    },
  ],
  ['the fake database', async () => createFakeDatabase({ tasks: tasks.map(taskToRow), events: events.map(eventToRow) })],
];

describe.each(databases)('what the task lists read from %s', (_name, open) => {
  let db: DatabaseAdapter;
  beforeEach(async () => {
    db = await open();
  });

  const titles = (groups: Awaited<ReturnType<typeof loadTaskSlice>>) =>
    groups.map((g) => [g.title, g.count, Array.from(g.items, (t) => t?.title ?? null)]);

  it('groups by live area in the areas’ order, then No area, each in stored order', async () => {
    const open = await loadTaskSlice(db, { view: 'open', areas, from: 0, size: 100 });
    expect(titles(open)).toEqual([
      ['Work', 2, ['Report', 'Slides']],
      ['Home', 2, ['Fix sink', 'Dentist']],
      ['No area', 6, ['Loose', 'Orphan', 'Filed in the bin', 'Call at ten', 'Planned', 'Long ago']],
    ]);
    expect(open.map((g) => g.key)).toEqual(['b', 'a', 'none']);
    expect(titles(await loadTaskSlice(db, { view: 'done', areas, from: 0, size: 100 }))).toEqual([
      ['Work', 1, ['Shipped']],
      ['No area', 1, ['Filed']],
    ]);
  });

  it('loads only the window’s rows, across group edges, and counts every group whole', async () => {
    expect(titles(await loadTaskSlice(db, { view: 'open', areas, from: 1, size: 3 }))).toEqual([
      ['Work', 2, [null, 'Slides']],
      ['Home', 2, ['Fix sink', 'Dentist']],
      ['No area', 6, [null, null, null, null, null, null]],
    ]);
    expect(titles(await loadTaskSlice(db, { view: 'open', areas, from: 8, size: 10 }))).toEqual([
      ['Work', 2, [null, null]],
      ['Home', 2, [null, null]],
      ['No area', 6, [null, null, null, null, 'Planned', 'Long ago']],
    ]);
  });

  it('files every task under No area when there are no areas', async () => {
    expect(titles(await loadTaskSlice(db, { view: 'open', areas: [], from: 0, size: 100 }))).toEqual([
      [
        'No area',
        10,
        ['Loose', 'Fix sink', 'Report', 'Orphan', 'Slides', 'Filed in the bin', 'Dentist', 'Call at ten', 'Planned', 'Long ago'],
      ],
    ]);
  });

  const picked = async (where: string, params: readonly (string | number)[]) =>
    (await db.query(`SELECT * FROM tasks WHERE ${where} ORDER BY rowid`, params)).map((row) => row.title);

  it('reads for Upcoming the open tasks that may fall on or after today', async () => {
    expect(await picked(upcomingTasks, upcomingTaskParams('2026-03-11'))).toEqual(['Dentist', 'Call at ten', 'Planned']);
  });

  it('reads for Today the tasks scheduled or done around today and the open ones due by today', async () => {
    expect(await picked(todayTasks, todayTaskParams('2026-03-11', berlin))).toEqual(['Planned', 'Long ago']);
    expect(await picked(todayTasks, todayTaskParams('2026-03-20', berlin))).toEqual(['Dentist', 'Call at ten', 'Planned', 'Long ago']);
  });

  it('reads for the calendar the tasks, done or not, that may show in its dates', async () => {
    expect(await picked(calendarTasks, calendarTaskParams('2026-03-16', '2026-03-22'))).toEqual(['Call at ten']);
    expect(await picked(calendarTasks, calendarTaskParams('2026-03-09', '2026-03-15'))).toEqual(['Dentist', 'Planned', 'Filed']);
    expect(await picked(calendarTasks, calendarTaskParams('2025-12-01', '2025-12-07'))).toEqual([]);
  });

  it('reads for a stretch of dates every repeating row and the live single events that may show in it', async () => {
    const pickedEvents = async (first: string, last: string) =>
      (await db.query(`SELECT * FROM events WHERE ${eventsBetween} ORDER BY rowid`, eventsBetweenParams(first, last))).map(
        (row) => row.title,
      );
    expect(await pickedEvents('2026-03-11', '2026-03-11')).toEqual(['Standup', 'Weekly', 'Moved one', 'Trip', 'Spans the week']);
    expect(await pickedEvents('2026-03-16', '2026-03-22')).toEqual(['Weekly', 'Moved one', 'Trip', 'Spans the week']);
    expect(await pickedEvents('2026-04-06', '2026-05-10')).toEqual(['Weekly', 'Moved one', 'Next month']);
  });
});

describe('what Today, Upcoming and the calendar read', () => {
  it('finds the rows for Today, Upcoming and a calendar week through indexes, without reading every task kept', async () => {
    const plan = async (where: string, params: readonly (string | number)[]) =>
      (await (await databases[0]![1]()).query(`EXPLAIN QUERY PLAN SELECT * FROM tasks WHERE ${where} ORDER BY rowid`, params)).map((row) =>
        String(row.detail),
      );
    for (const steps of [
      await plan(todayTasks, todayTaskParams('2026-03-11', berlin)),
      await plan(upcomingTasks, upcomingTaskParams('2026-03-11')),
      await plan(calendarTasks, calendarTaskParams('2026-03-16', '2026-03-22')),
    ]) {
      const reads = steps.filter((step) => /^(SCAN|SEARCH) tasks/.test(step));
      expect(reads.length).toBeGreaterThan(0);
      // A search on "not trashed" alone walks every task ever kept.
      expect(reads.filter((step) => step.startsWith('SCAN') || step.endsWith('(deleted_at=?)'))).toEqual([]);
    }
  });
});

describe('what the Tasks page reads from a large table', () => {
  it('counts and reads the rows of each view through an index, never by a pass over every task', async () => {
    const db = await databases[0]![1]();
    const { db: recording, sent } = recordQueries(db);
    for (const view of ['open', 'done'] as const) await loadTaskSlice(recording, { view, areas, from: 0, size: 100 });
    expect(sent.length).toBeGreaterThanOrEqual(4);
    for (const { sql, params } of sent) {
      const plan = (await db.query(`EXPLAIN QUERY PLAN ${sql}`, params)).map((row) => String(row.detail));
      expect(
        plan.filter((step) => /^SCAN tasks\b/.test(step)),
        sql,
      ).toEqual([]);
    }
  });
});
