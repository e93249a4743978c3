// @vitest-environment jsdom
import { cleanup, renderHook } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter, SqlValue } from '../../data/adapter';
import { newTask, taskToRow, type Task } from '../../data/records';
import { ServicesProvider } from '../../sync/services';
import { plannerForEachTest } from '../testing/planner';
import { countWholeTaskRows, recordQueries, recordWholeReads } from '../../data/testing/recorded-queries';
import { createFakeDatabase, createFakeEngine, FakeServices, type FakeDatabase } from '../../sync/testing/fake-services';
import { waitUntil } from '../../../tests/support/wait';
import { openingSize, windowSize } from '../rows/row-window';
import { at, task } from '../../time/testing';
import { addDays } from '../../time/time';
import { todayBuckets } from '../../time/today';
import { loadTodaySlice, useTodaySlice, type TodayReads, type TodaySlice } from './today-slice';

// Counts the lists sorted into Today's groups while sorting them as ever.
vi.mock('../../time/today', async (original) => {
  const actual = await original<typeof import('../../time/today')>();
  return { ...actual, todayBuckets: vi.fn(actual.todayBuckets) };
});

const zone = 'Europe/Berlin';
const today = '2026-03-11';
const doneToday = at(`${today} 08:00`, zone);

/**
 * A year behind today: hundreds of overdue tasks (some at a time of day),
 * some due today, some done today or earlier, one scheduled today, trashed
 * and future ones among them.
 */
function yearOfTasks(): Task[] {
  const tasks: Task[] = [];
  for (let i = 0; i < 700; i++) {
    const date = addDays(today, -(i % 360));
    if (i % 9 === 0) tasks.push(task({ title: `At ${i}`, due: { kind: 'time', at: at(`${date} 09:00`, zone), timeZone: zone } }));
    else if (i % 13 === 0) tasks.push(task({ title: `Done ${i}`, due: { kind: 'date', date }, completedAt: i % 2 ? doneToday : 5 }));
    else tasks.push(task({ title: `Due ${i}`, due: { kind: 'date', date } }));
  }
  const start = at(`${today} 13:00`, zone);
  tasks.push(task({ title: 'Block', schedule: { start, end: start + 3_600_000, timeZone: zone } }));
  tasks.push(task({ title: 'Trashed', due: { kind: 'date', date: today }, deletedAt: 5 }));
  tasks.push(task({ title: 'Next week', due: { kind: 'date', date: addDays(today, 7) } }));
  return tasks;
}

/** A database of `tasks` that counts the whole task records it returns. */
const countingDatabase = (tasks: readonly Task[]) => countWholeTaskRows(createFakeDatabase({ tasks: tasks.map(taskToRow) }));

const shown = (slice: TodaySlice) => slice.groups.map((group) => ({ key: group.key, titles: group.items.map((t) => t?.title ?? null) }));

describe('loadTodaySlice', () => {
  const tasks = yearOfTasks();
  // The list as read from every whole record.
  const buckets = todayBuckets({ tasks, today, timeZone: zone });
  const whole = [
    { key: 'overdue', titles: buckets.overdue.map((t) => t.title) },
    { key: 'today', titles: buckets.dueToday.map((t) => t.title) },
    { key: 'done', titles: buckets.doneToday.map((t) => t.title) },
  ];
  const rowCount = whole.reduce((n, group) => n + group.titles.length, 0);

  it.each([
    ['the top', 0],
    ['the end', rowCount - 120],
  ])('lists every task in the groups and order of a whole read, loading whole only those of a window at %s', async (_where, from) => {
    expect(buckets.overdue.length).toBeGreaterThan(500);
    const { db, whole: wholeRowsRead } = countingDatabase(tasks);
    const size = 200;
    const slice = await loadTodaySlice(db, { today, timeZone: zone, from, size });
    expect(wholeRowsRead()).toBeLessThanOrEqual(size);
    let ordinal = 0;
    const expected = whole.map((group) => ({
      key: group.key,
      titles: group.titles.map((title) => {
        const inWindow = ordinal >= from && ordinal < from + size;
        ordinal += 1;
        return inWindow ? title : null;
      }),
    }));
    expect(shown(slice)).toEqual(expected);
    expect(slice.scheduledToday).toBe(1);
  });

  it('shows a task ticked between its place and its record as still loading, not in its old group', async () => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const first = buckets.overdue[0]!;
    const ticking = new Proxy(db, {
      get(target, name, receiver) {
        if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
        return async (sql: string, params?: readonly SqlValue[]) => {
          if (/ IN \(/.test(sql)) await target.exec('UPDATE tasks SET done_at = ? WHERE id = ?', [doneToday, first.id]);
          return target.query(sql, params);
        };
      },
    }) as DatabaseAdapter;
    const slice = await loadTodaySlice(ticking, { today, timeZone: zone, from: 0, size: 50 });
    expect(slice.groups[0]!.items[0]).toBeUndefined();
    expect(slice.groups[0]!.items.slice(1, 50).every((t) => t !== undefined)).toBe(true);
  });
});

describe('what Today reads around the day', () => {
  it('reads no task done or scheduled on the days beside today, in the viewer’s zone', async () => {
    const block = (start: string) => ({ start: at(start, zone), end: at(start, zone) + 3_600_000, timeZone: zone });
    const tasks = [
      task({ title: 'Done last night', completedAt: at('2026-03-10 23:30', zone) }),
      task({ title: 'Done at midnight', completedAt: at(`${today} 00:00`, zone) }),
      task({ title: 'Done tonight', completedAt: at(`${today} 23:59`, zone) }),
      task({ title: 'Done tomorrow', completedAt: at('2026-03-12 00:00', zone) }),
      task({ title: 'Block done yesterday', schedule: block('2026-03-10 22:00'), completedAt: at('2026-03-10 23:00', zone) }),
      task({ title: 'Block tomorrow', schedule: block('2026-03-12 00:30'), completedAt: at('2026-03-12 01:00', zone) }),
      task({ title: 'Block today', schedule: block(`${today} 00:30`), completedAt: at(`${today} 01:00`, zone) }),
      // Open and scheduled last night: overdue.
      task({ title: 'Block last night', schedule: block('2026-03-10 23:30') }),
    ];
    const slice = await loadTodaySlice(createFakeDatabase({ tasks: tasks.map(taskToRow) }), { today, timeZone: zone, from: 0, size: 50 });
    const titleOf = new Map(tasks.map((t) => [t.id, t.title]));
    expect(slice.placed.map((t) => titleOf.get(t.id))).toEqual(['Done at midnight', 'Done tonight', 'Block today', 'Block last night']);
    expect(shown(slice)).toEqual([
      { key: 'overdue', titles: ['Block last night'] },
      { key: 'done', titles: ['Done at midnight', 'Done tonight'] },
    ]);
    expect(slice.scheduledToday).toBe(1);
  });
});

describe('loading Today again after a write of this window', () => {
  const tasks = yearOfTasks();
  const window = { from: 0, size: 200 };
  const id = (title: string) => tasks.find((t) => t.title === title)!.id;

  it.each([
    ['a tick in the window', [['UPDATE tasks SET done_at = ? WHERE id = ?', doneToday, 'Due 1']]],
    ['a task renamed', [['UPDATE tasks SET title = ? WHERE id = ?', 'Renamed', 'Due 4']]],
    ['a task moved to today from far off', [['UPDATE tasks SET due_date = ? WHERE id = ?', today, 'Due 350']]],
    [
      'a task moved to next week and one trashed',
      [
        ['UPDATE tasks SET due_date = ? WHERE id = ?', addDays(today, 7), 'Due 2'],
        ['UPDATE tasks SET deleted_at = ? WHERE id = ?', 9, 'Due 3'],
      ],
    ],
  ] as const)('after %s reads those rows alone and lists what a whole read lists', async (_what, updates) => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const reads: { current: TodayReads | undefined } = { current: undefined };
    await loadTodaySlice(db, { today, timeZone: zone, ...window, reads });
    const changed = new Set<string>();
    for (const [sql, value, title] of updates) {
      await db.exec(sql, [value, id(title)]);
      changed.add(id(title));
    }
    const { db: recording, sent } = recordQueries(db);
    const again = await loadTodaySlice(recording, { today, timeZone: zone, ...window, reads, since: new Map([['tasks', changed]]) });
    const whole = await loadTodaySlice(db, { today, timeZone: zone, ...window });
    expect(shown(again)).toEqual(shown(whole));
    expect(again.placed.map((t) => t.id)).toEqual(whole.placed.map((t) => t.id));
    // Rows are read by id: the changed ones, and in the window the few that moved into it.
    expect(sent.every(({ sql }) => / IN \(/.test(sql))).toBe(true);
    const readIds = sent.flatMap(({ params }) => params.filter((p) => typeof p === 'string' && p.length > 20));
    expect(readIds.length).toBeLessThanOrEqual(3 * changed.size);
  });

  it('reads everything again after a change that named no rows, or on another day', async () => {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const reads: { current: TodayReads | undefined } = { current: undefined };
    await loadTodaySlice(db, { today, timeZone: zone, ...window, reads });
    await db.exec('UPDATE tasks SET done_at = ? WHERE id = ?', [doneToday, id('Due 1')]);
    for (const [day, since] of [
      [today, undefined],
      [addDays(today, 1), new Map([['tasks', new Set<string>()]])],
    ] as const) {
      const { db: recording, sent } = recordQueries(db);
      const again = await loadTodaySlice(recording, { today: day, timeZone: zone, ...window, reads, since });
      const whole = await loadTodaySlice(db, { today: day, timeZone: zone, ...window });
      expect(shown(again)).toEqual(shown(whole));
      expect(sent[0]!.sql).not.toMatch(/ IN \(/);
    }
  });
});

describe('Today opening', () => {
  afterEach(cleanup);

  const rowsOf = (slice: TodaySlice | undefined) => slice?.groups.flatMap((group) => group.items) ?? [];
  const openToday = (fake: FakeDatabase) => {
    const wrapper = (props: { children: ReactNode }) =>
      createElement(FakeServices, { db: fake, engine: createFakeEngine(fake) }, props.children);
    return renderHook(() => useTodaySlice({ today, timeZone: zone }), { wrapper });
  };

  it('keeps the tasks of rows that did not change since the page was last open', async () => {
    const tasks = yearOfTasks();
    const fake = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const first = openToday(fake);
    await waitUntil('the whole window is read', () => rowsOf(first.result.current.slice)[windowSize - 1] !== undefined);
    const before = rowsOf(first.result.current.slice);
    const placedBefore = first.result.current.slice!.placed;
    first.unmount();
    const renamed = before[3]!;
    await fake.exec(`UPDATE tasks SET title = 'Renamed' WHERE id = ?`, [renamed.id]);
    const again = openToday(fake);
    await waitUntil('the first rows are read again', () => rowsOf(again.result.current.slice)[3]?.title === 'Renamed');
    const after = rowsOf(again.result.current.slice);
    after.slice(0, openingSize).forEach((t, i) => (i === 3 ? expect(t).not.toBe(before[i]) : expect(t).toBe(before[i])));
    const placedAfter = again.result.current.slice!.placed;
    // A title is no part of a task's place: every place keeps its task.
    expect(placedAfter.filter((t, i) => t !== placedBefore[i])).toEqual([]);
  });

  it('reads whole the rows a screen could show first, then the rest of the window, keeping the rows drawn', async () => {
    const fake = createFakeDatabase({ tasks: yearOfTasks().map(taskToRow) });
    const { db, reads } = recordWholeReads(fake);
    const wrapper = (props: { children: ReactNode }) => createElement(FakeServices, { db, engine: createFakeEngine(fake) }, props.children);
    let first: TodaySlice | undefined;
    const { result } = renderHook(
      () => {
        const value = useTodaySlice({ today, timeZone: zone });
        first ??= value.slice;
        return value;
      },
      { wrapper },
    );
    const rowsOf = (slice: TodaySlice | undefined) => slice?.groups.flatMap((group) => group.items) ?? [];
    await waitUntil('the whole window is read', () => rowsOf(result.current.slice)[windowSize - 1] !== undefined);
    // The rest of the window reads only the rows the opening did not.
    expect(reads).toEqual([openingSize, windowSize - openingSize]);
    const opened = rowsOf(first);
    expect(opened.map((t) => t !== undefined)).toEqual(opened.map((_, i) => i < openingSize));
    await waitUntil('the whole window is read', () => rowsOf(result.current.slice)[windowSize - 1] !== undefined);
    const whole = await loadTodaySlice(fake, { today, timeZone: zone, from: 0, size: windowSize });
    expect(shown(result.current.slice!)).toEqual(shown(whole));
    // The rows drawn at first keep their records, so they need not render again.
    rowsOf(result.current.slice)
      .slice(0, openingSize)
      .forEach((t, i) => expect(t).toBe(opened[i]));
  });

  const testPlanner = plannerForEachTest(zone);
  it('opened again reads only the tasks changed while it was closed, and every one after another window’s change', async () => {
    const planner = testPlanner();
    const main = await planner.openWindow('main');
    const yesterday = addDays(today, -1);
    const tasks = Array.from({ length: 120 }, (_, i) =>
      newTask({ title: `Overdue ${i}`, due: { kind: 'date', date: yesterday }, now: Date.now() + i }),
    );
    await main.save.tasks(tasks);
    const { db: recording, sent } = recordQueries(main.db);
    const { db, whole } = countWholeTaskRows(recording);
    const wrapper = (props: { children: ReactNode }) =>
      createElement(ServicesProvider, { services: { db, sync: main.engine } }, props.children);
    const opened = async (titles: Record<number, string>) => {
      const before = { whole: whole(), sent: sent.length };
      vi.mocked(todayBuckets).mockClear();
      let firstDrawn: TodaySlice | undefined;
      const view = renderHook(
        () => {
          const value = useTodaySlice({ today, timeZone: zone });
          firstDrawn ??= value.slice;
          return value;
        },
        { wrapper },
      );
      await waitUntil('the window is read', () =>
        Object.entries(titles).every(([at, title]) => rowsOf(view.result.current.slice)[Number(at)]?.title === title),
      );
      const rows = rowsOf(view.result.current.slice).map((t) => t?.title);
      view.unmount();
      const firstRows = rowsOf(firstDrawn).map((t) => t?.title);
      // The lists sorted: every place, and the tasks read whole.
      const sorted = vi.mocked(todayBuckets).mock.calls.length;
      return { wholeRows: whole() - before.whole, sent: sent.slice(before.sent).map(({ sql }) => sql), rows, firstRows, sorted };
    };
    const first = await opened({ 0: 'Overdue 0', 119: 'Overdue 119' });
    expect(first.wholeRows).toBe(120);

    // Nothing changed: nothing is read, and the same rows show in the same
    // order, the whole window at once.
    const again = await opened({ 0: 'Overdue 0', 119: 'Overdue 119' });
    expect(again.sent).toEqual([]);
    expect(again.rows).toEqual(first.rows);
    expect(again.firstRows).toEqual(first.rows);
    // Its places did not change: they are not sorted into the groups again, only the window's tasks.
    expect(again.sorted).toBe(1);

    await main.save.tasks([{ ...tasks[100]!, title: 'Renamed', updatedAt: tasks[100]!.updatedAt + 1 }]);
    const renamed = await opened({ 0: 'Overdue 0', 100: 'Renamed' });
    expect(renamed.wholeRows).toBe(1);
    expect(renamed.sent.every((sql) => / IN \(/.test(sql))).toBe(true);

    const other = await planner.openWindow('other');
    await other.save.tasks([{ ...tasks[5]!, title: 'Synced', updatedAt: tasks[5]!.updatedAt + 2 }]);
    expect((await opened({ 5: 'Synced', 119: 'Overdue 119' })).wholeRows).toBe(120);
  });
});
