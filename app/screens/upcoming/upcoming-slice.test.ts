import { describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter, SqlValue } from '../../data/adapter';
import { RecordMemo } from '../../data/live-query';
import { taskFromRow, taskToRow, type Task } from '../../data/records';
import { countWholeTaskRows, recordQueries } from '../../data/testing/recorded-queries';
import { createFakeDatabase } from '../../sync/testing/fake-services';
import { allDay, at, event, task, timed } from '../../time/testing';
import { addDays } from '../../time/time';
import { dayOrder, upcomingGroups, upcomingOccurrences, type UpcomingItem } from './upcoming-groups';
import { loadUpcomingSlice, type UpcomingReads, type UpcomingSlice } from './upcoming-slice';

// Counts the days put in order while ordering them as ever.
vi.mock('./upcoming-groups', async (original) => {
  const actual = await original<typeof import('./upcoming-groups')>();
  return { ...actual, upcomingGroups: vi.fn(actual.upcomingGroups) };
});

const zone = 'Europe/Berlin';
const today = '2026-03-11';

/**
 * A year's worth of open tasks from today on (some at a time of day, some
 * scheduled, in areas or none, so an index by area holds them out of stored
 * order), with done, trashed and past ones among them.
 */
function yearOfTasks(): Task[] {
  const tasks: Task[] = [];
  const areaOf = (i: number) => [{}, { areaId: 'work' }, { areaId: 'home' }][Math.floor(i / 300) % 3];
  for (let i = 0; i < 1200; i++) {
    const date = addDays(today, i % 300);
    if (i % 7 === 0)
      tasks.push(
        task({
          title: `At ${i}`,
          due: { kind: 'time', at: at(`${date} ${String(8 + (i % 9)).padStart(2, '0')}:00`, zone), timeZone: zone },
          ...areaOf(i),
        }),
      );
    else if (i % 11 === 0) {
      const start = at(`${date} 13:00`, zone);
      tasks.push(task({ title: `Block ${i}`, schedule: { start, end: start + 3_600_000, timeZone: zone }, ...areaOf(i) }));
    } else tasks.push(task({ title: `Due ${i}`, due: { kind: 'date', date }, ...areaOf(i) }));
  }
  tasks.push(task({ title: 'Done', due: { kind: 'date', date: today }, completedAt: 5 }));
  tasks.push(task({ title: 'Trashed', due: { kind: 'date', date: today }, deletedAt: 5 }));
  tasks.push(task({ title: 'Last week', due: { kind: 'date', date: addDays(today, -7) } }));
  return tasks;
}

const events = [
  event({ title: 'Standup', timing: timed('2026-03-02 09:30', '2026-03-02 09:45', zone), recurrence: 'FREQ=DAILY' }),
  event({ title: 'Offsite', timing: allDay('2026-03-12', '2026-03-13') }),
];

/** A database of `tasks` that counts the whole task records it returns. */
const countingDatabase = (tasks: readonly Task[]) => countWholeTaskRows(createFakeDatabase({ tasks: tasks.map(taskToRow) }));

const label = (item: UpcomingItem | undefined): string | null =>
  item === undefined ? null : item.kind === 'task' ? item.task.title : item.occurrence.event.title;

describe('loadUpcomingSlice', () => {
  const tasks = yearOfTasks();
  const occurrences = upcomingOccurrences({ events, today, timeZone: zone });
  // The page as read from every whole record.
  const whole = upcomingGroups({ occurrences, tasks, today, timeZone: zone }).map((g) => ({
    date: g.date,
    items: dayOrder(g.occurrences, g.tasks, zone).map(label),
  }));
  const rowCount = whole.reduce((n, day) => n + day.items.length, 0);

  it.each([
    ['the top', 0],
    ['the middle', 700],
    ['the end', rowCount - 120],
  ])('lists every row in the days and order of a whole read, loading whole only the tasks of a window at %s', async (_where, from) => {
    const { db, whole: wholeRowsRead } = countingDatabase(tasks);
    const size = 200;
    const slice = await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, from, size });
    expect(wholeRowsRead()).toBeLessThanOrEqual(size);

    let ordinal = 0;
    const expected = whole.map((day) => ({
      date: day.date,
      items: day.items.map((title) => {
        const inWindow = ordinal >= from && ordinal < from + size;
        ordinal += 1;
        // Events are always there; tasks only in the window.
        return inWindow || title === 'Standup' || title === 'Offsite' ? title : null;
      }),
    }));
    expect(slice.days.map((day) => ({ date: day.date, items: day.items.map(label) }))).toEqual(expected);
    expect(slice.placed).toHaveLength(1200);
  });

  it('leaves out a task in the window that was ticked between its place and its record', async () => {
    const { db } = countingDatabase(tasks);
    const first = tasks[0]!;
    const ticking = new Proxy(db, {
      get(target, name, receiver) {
        if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
        return async (sql: string, params?: readonly SqlValue[]) => {
          if (/ IN \(/.test(sql)) await target.exec('UPDATE tasks SET done_at = 9 WHERE id = ?', [first.id]);
          return target.query(sql, params);
        };
      },
    }) as DatabaseAdapter;
    const slice = await loadUpcomingSlice(ticking, { today, timeZone: zone, occurrences, from: 0, size: 50 });
    const items = slice.days.flatMap((day) => day.items);
    expect(items.filter((item) => item?.kind === 'task' && item.task.id === first.id)).toEqual([]);
    expect(items.slice(0, 50).filter((item) => item === undefined)).toHaveLength(1);
  });
});

describe('loading Upcoming again after a write of this window', () => {
  const tasks = yearOfTasks();
  const occurrences = upcomingOccurrences({ events, today, timeZone: zone });
  const shown = (slice: UpcomingSlice) => ({
    days: slice.days.map((day) => ({ date: day.date, items: day.items.map(label) })),
    placed: slice.placed.map((t) => t.title),
  });
  const window = { from: 0, size: 200 };
  const listed = (slice: UpcomingSlice) => slice.days.flatMap((day) => day.items).filter((item) => item?.kind === 'task');
  const id = (title: string) => tasks.find((t) => t.title === title)!.id;

  it.each([
    ['a tick in the window', [['UPDATE tasks SET done_at = 9 WHERE id = ?', 'Due 1']]],
    ['a task in the window renamed', [["UPDATE tasks SET title = 'Renamed' WHERE id = ?", 'Due 4']]],
    ['a task moved from far off into the window', [["UPDATE tasks SET due_date = '2026-03-11' WHERE id = ?", 'Due 290']]],
    [
      'a task moved out of the window and one trashed',
      [
        ["UPDATE tasks SET due_date = '2026-12-31' WHERE id = ?", 'Due 2'],
        ['UPDATE tasks SET deleted_at = 9 WHERE id = ?', 'Due 3'],
      ],
    ],
  ] as const)('after %s reads those rows alone and lists what a whole read lists', async (_what, updates) => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const reads: { current: UpcomingReads | undefined } = { current: undefined };
    await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, ...window, reads });
    const changed = new Set<string>();
    for (const [sql, title] of updates) {
      await db.exec(sql, [id(title)]);
      changed.add(id(title));
    }
    const { db: recording, sent } = recordQueries(db);
    const again = await loadUpcomingSlice(recording, {
      today,
      timeZone: zone,
      occurrences,
      ...window,
      reads,
      since: new Map([['tasks', changed]]),
    });
    const whole = await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, ...window });
    expect(shown(again)).toEqual(shown(whole));
    expect(listed(again).length).toBeGreaterThan(100);
    // Rows are read by id: the changed ones, and in the window the few that moved into it.
    const readIds = sent.flatMap(({ params }) => params.filter((p) => typeof p === 'string' && p.length > 20));
    expect(sent[0]!.params.filter((p) => typeof p === 'string' && p.length > 20)).toEqual([...changed]);
    expect(readIds.length).toBeLessThanOrEqual(3 * changed.size);
    expect(sent.every(({ sql }) => / IN \(/.test(sql))).toBe(true);
  });

  it('with nothing changed reads nothing and puts no day in order again', async () => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const places = new RecordMemo('tasks', taskFromRow);
    const reads: { current: UpcomingReads | undefined } = { current: undefined };
    const first = await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, ...window, places, reads });
    vi.mocked(upcomingGroups).mockClear();
    const { db: recording, sent } = recordQueries(db);
    const since = new Map([['tasks', new Set<string>()]]);
    const again = await loadUpcomingSlice(recording, { today, timeZone: zone, occurrences, ...window, places, reads, since });
    expect(sent).toEqual([]);
    expect(upcomingGroups).not.toHaveBeenCalled();
    expect(shown(again)).toEqual(shown(first));
  });

  it('after ticks and their Undo lists what a whole read lists, placing no task in its day again for a tick', async () => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const places = new RecordMemo('tasks', taskFromRow);
    const reads: { current: UpcomingReads | undefined } = { current: undefined };
    // Every row loaded whole, to be compared with the days put in order from every stored task.
    const all = { from: 0, size: 5000 };
    await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, ...all, places, reads });
    // A week from today lists 'At 7', 'Due 307', 'Due 607' and 'Due 907' alone; 'Due 1' shares its day.
    const ticked = ['Due 1', 'At 7', 'Due 307', 'Due 607', 'Due 907'];
    for (const [sql, titles, isOrderedAgain] of [
      ['UPDATE tasks SET done_at = 9 WHERE id IN (?, ?, ?, ?, ?)', ticked, false],
      ['UPDATE tasks SET deleted_at = 9 WHERE id = ?', ['Due 400'], false],
      ['UPDATE tasks SET done_at = NULL WHERE id IN (?, ?, ?, ?, ?)', ticked, true],
    ] as const) {
      const ids = titles.map(id);
      await db.exec(sql, ids);
      vi.mocked(upcomingGroups).mockClear();
      const since = new Map([['tasks', new Set(ids)]]);
      const again = await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, ...all, places, reads, since });
      expect(vi.mocked(upcomingGroups).mock.calls.length > 0).toBe(isOrderedAgain);
      const stored = (await db.query('SELECT * FROM tasks')).map(taskFromRow).filter((t) => t !== undefined);
      const whole = upcomingGroups({ occurrences, tasks: stored, today, timeZone: zone }).map((g) => ({
        date: g.date,
        items: dayOrder(g.occurrences, g.tasks, zone).map(label),
      }));
      expect(again.days.map((day) => ({ date: day.date, items: day.items.map(label) }))).toEqual(whole);
      expect(whole.some((day) => day.date === addDays(today, 7))).toBe(isOrderedAgain);
    }
  });

  it('reads everything again after a change that named no rows, or on another day', async () => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const reads: { current: UpcomingReads | undefined } = { current: undefined };
    await loadUpcomingSlice(db, { today, timeZone: zone, occurrences, ...window, reads });
    await db.exec('UPDATE tasks SET done_at = 9 WHERE id = ?', [id('Due 1')]);
    for (const [day, since] of [
      [today, undefined],
      [addDays(today, 1), new Map([['tasks', new Set<string>()]])],
    ] as const) {
      const { db: recording, sent } = recordQueries(db);
      const again = await loadUpcomingSlice(recording, { today: day, timeZone: zone, occurrences, ...window, reads, since });
      const whole = await loadUpcomingSlice(db, { today: day, timeZone: zone, occurrences, ...window });
      expect(shown(again)).toEqual(shown(whole));
      expect(sent[0]!.sql).not.toMatch(/ IN \(/);
    }
  });
});

describe('what Upcoming reads from a large table', () => {
  it('finds its rows through indexes, without a pass over every task or a sorted copy of the rows', async () => {
    const db = createFakeDatabase({ tasks: yearOfTasks().map(taskToRow) });
    const { db: recording, sent } = recordQueries(db);
    await loadUpcomingSlice(recording, { today, timeZone: zone, occurrences: [], from: 300, size: 200 });
    expect(sent).toHaveLength(2);
    for (const { sql, params } of sent) {
      const plan = (await db.query(`EXPLAIN QUERY PLAN ${sql}`, params)).map((row) => String(row.detail));
      expect(
        plan.filter((step) => /^SCAN tasks\b|TEMP B-TREE/.test(step)),
        sql,
      ).toEqual([]);
    }
  });
});
