// @vitest-environment jsdom
import { cleanup, renderHook } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { taskToRow, type Task } from '../../data/records';
import { countWholeTaskRows, recordQueries, recordWholeReads, watchTurns } from '../../data/testing/recorded-queries';
import { createFakeDatabase, createFakeEngine, FakeServices } from '../../sync/testing/fake-services';
import { waitUntil } from '../../../tests/support/wait';
import { task } from '../../time/testing';
import { loadAreaTasks, useAreaTasks, type AreaWindowRead } from './area-tasks';
import { openingSize, windowSize } from '../rows/row-window';
import { RecordMemo } from '../../data/live-query';
import { newTask, taskFromRow } from '../../data/records';
import { ServicesProvider } from '../../sync/services';
import { plannerForEachTest } from '../testing/planner';

// Counts the rows mapped to task records while mapping them as ever.
vi.mock('../../data/records', async (original) => {
  const actual = await original<typeof import('../../data/records')>();
  return { ...actual, taskFromRow: vi.fn(actual.taskFromRow) };
});

/**
 * 900 tasks: every third in the area "work" (open, done or trashed), the
 * others in another area or none, so the area's rows lie scattered in stored
 * order.
 */
function storedTasks(): Task[] {
  const tasks: Task[] = [];
  for (let i = 0; i < 900; i++) {
    if (i % 3 !== 0) tasks.push(task({ title: `Other ${i}`, ...(i % 2 === 0 ? { areaId: 'home' } : {}) }));
    else if (i % 9 === 3) tasks.push(task({ title: `Done ${i}`, areaId: 'work', completedAt: 5 }));
    else if (i % 9 === 6) tasks.push(task({ title: `Trashed ${i}`, areaId: 'work', deletedAt: 5 }));
    else tasks.push(task({ title: `Open ${i}`, areaId: 'work' }));
  }
  return tasks;
}

describe("an area's open tasks", () => {
  const tasks = storedTasks();
  const open = tasks.filter((t) => t.areaId === 'work' && t.completedAt === undefined && t.deletedAt === undefined).map((t) => t.title);

  it.each([
    ['the top', 0],
    ['the middle', 40],
    ['the end', open.length - 20],
  ])('counts every open task and reads whole only the window at %s, in stored order', async (_where, from) => {
    const { db, sent } = recordQueries(createFakeDatabase({ tasks: tasks.map(taskToRow) }));
    const { db: counting, whole } = countWholeTaskRows(db);
    const size = 50;
    const items = await loadAreaTasks(counting, { areaId: 'work', from, size });
    expect(Array.from(items, (t) => t?.title ?? null)).toEqual(open.map((title, i) => (i >= from && i < from + size ? title : null)));
    expect(whole()).toBe(Math.min(size, open.length - from));
    expect(sent).toHaveLength(2);
  });

  it('asks for the window beside the count, and reads no task of an area without open ones', async () => {
    const watched = watchTurns(createFakeDatabase({ tasks: tasks.map(taskToRow) }));
    const { db, whole } = countWholeTaskRows(watched.db);
    expect(await loadAreaTasks(db, { areaId: 'empty', from: 0, size: 50 })).toEqual([]);
    expect(whole()).toBe(0);
    await loadAreaTasks(db, { areaId: 'work', from: 0, size: 50 });
    expect(watched.mostInFlight()).toBe(2);
  });

  const id = (title: string) => tasks.find((t) => t.title === title)!.id;
  it.each([
    // The window's first row is ticked: the row after the window comes into it.
    ['a tick', `UPDATE tasks SET done_at = 9 WHERE id = '${id('Open 0')}'`, [id('Open 0')], 1],
    ['a new title', `UPDATE tasks SET title = 'Renamed' WHERE id = '${id('Open 18')}'`, [id('Open 18')], 1],
    ['a task moved into the area', `UPDATE tasks SET area_id = 'work' WHERE id = '${id('Other 10')}'`, [id('Other 10')], 1],
    ['a change to a task of another area', `UPDATE tasks SET title = 'Elsewhere' WHERE id = '${id('Other 1')}'`, [id('Other 1')], 0],
    ['a change to a task after the window', `UPDATE tasks SET title = 'Late' WHERE id = '${id('Open 891')}'`, [id('Open 891')], 0],
    // Rowids given out again, as a VACUUM may (rows are stored at rowid 1, 2, ...): the rows now at a kept rowid are read again.
    [
      'rows renumbered',
      `UPDATE tasks SET rowid = 100000 WHERE rowid = 10; UPDATE tasks SET rowid = 10 WHERE rowid = 19; UPDATE tasks SET rowid = 19 WHERE rowid = 100000`,
      [],
      2,
    ],
  ])(
    'after %s, reads again only the rows changed or come into the window, and lists what a whole read lists',
    async (_what, change, changed, reread) => {
      const fake = createFakeDatabase({ tasks: tasks.map(taskToRow) });
      const reads: { current: AreaWindowRead | undefined } = { current: undefined };
      const memo = new RecordMemo('tasks', taskFromRow);
      const size = 50;
      const first = await loadAreaTasks(fake, { areaId: 'work', from: 0, size, memo, reads });
      for (const statement of change.split('; ')) await fake.exec(statement);
      const { db, whole } = countWholeTaskRows(fake);
      const again = await loadAreaTasks(db, { areaId: 'work', from: 0, size, memo, reads, since: new Map([['tasks', new Set(changed)]]) });
      const wholeRead = await loadAreaTasks(fake, { areaId: 'work', from: 0, size });
      expect(Array.from(again, (t) => t?.title ?? null)).toEqual(Array.from(wholeRead, (t) => t?.title ?? null));
      expect(again.filter((t) => t !== undefined)).toEqual(wholeRead.filter((t) => t !== undefined));
      expect(whole()).toBe(reread);
      // A row that did not change keeps its record, so its drawn row need not render again.
      const kept = first.find((t) => t?.title === 'Open 27');
      expect(kept).toBeDefined();
      expect(again).toContain(kept);
    },
  );

  it.each([
    ['a tick in the window', 'Open 0', 1],
    ['a new title in the window', 'Open 18', 2],
  ])('after %s, asks for the rows that come into the window in the turn it asks for its places', async (_what, title, turns) => {
    const fake = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const reads: { current: AreaWindowRead | undefined } = { current: undefined };
    await loadAreaTasks(fake, { areaId: 'work', from: 0, size: 50, reads });
    const change = title === 'Open 0' ? 'done_at = 9' : "title = 'Renamed'";
    await fake.exec(`UPDATE tasks SET ${change} WHERE id = '${id(title)}'`);
    const watched = watchTurns(fake);
    const db = watched.db;
    const { db: counting, whole } = countWholeTaskRows(db);
    await loadAreaTasks(counting, { areaId: 'work', from: 0, size: 50, reads, since: new Map([['tasks', new Set([id(title)])]]) });
    expect(watched.turns()).toBe(turns);
    expect(whole()).toBe(1);
  });

  it('reads the whole window again after a change that did not name its rows', async () => {
    const fake = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const reads: { current: AreaWindowRead | undefined } = { current: undefined };
    await loadAreaTasks(fake, { areaId: 'work', from: 0, size: 50, reads });
    await fake.exec(`UPDATE tasks SET title = 'Synced' WHERE id = '${id('Open 18')}'`);
    const { db, whole } = countWholeTaskRows(fake);
    const again = await loadAreaTasks(db, { areaId: 'work', from: 0, size: 50, reads });
    expect(again.map((t) => t?.title)).toContain('Synced');
    expect(whole()).toBe(50);
  });
});

describe("an area's page opening", () => {
  afterEach(cleanup);

  it('reads whole the rows a screen could show first, then the rest of the window', async () => {
    const tasks = Array.from({ length: 300 }, (_, i) => task({ title: `Open ${i}`, areaId: 'work' }));
    const fake = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const { db, reads } = recordWholeReads(fake);
    const wrapper = (props: { children: ReactNode }) => createElement(FakeServices, { db, engine: createFakeEngine(fake) }, props.children);
    const { result } = renderHook(() => useAreaTasks('work'), { wrapper });
    await waitUntil('the whole window is read', () => result.current.tasks?.[windowSize - 1] !== undefined);
    expect(reads[0]).toBe(openingSize);
    expect(result.current.tasks?.slice(0, windowSize).map((t) => t?.title)).toEqual(tasks.slice(0, windowSize).map((t) => t.title));
    expect(result.current.tasks).toHaveLength(300);
  });

  it('opened again maps to records only the rows changed while it was closed', async () => {
    const tasks = Array.from({ length: 300 }, (_, i) => task({ title: `Open ${i}`, areaId: 'work' }));
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    const wrapper = (props: { children: ReactNode }) => createElement(FakeServices, { db, engine: createFakeEngine(db) }, props.children);
    const opened = async () => {
      vi.mocked(taskFromRow).mockClear();
      const view = renderHook(() => useAreaTasks('work'), { wrapper });
      await waitUntil('the whole window is read', () => view.result.current.tasks?.[windowSize - 1] !== undefined);
      return view;
    };
    (await opened()).unmount();

    await db.exec(`UPDATE tasks SET title = 'Renamed' WHERE id = '${tasks[3]!.id}'`);
    const view = await opened();
    expect(view.result.current.tasks?.[3]?.title).toBe('Renamed');
    expect(vi.mocked(taskFromRow).mock.calls.map(([row]) => row.title)).toEqual(['Renamed', 'Renamed']);
    view.unmount();
  });

  const testPlanner = plannerForEachTest();
  it('opened again reads whole only the tasks changed while it was closed, and every one after another window’s change', async () => {
    const planner = testPlanner();
    const main = await planner.openWindow('main');
    const tasks = Array.from({ length: 120 }, (_, i) => newTask({ title: `Open ${i}`, areaId: 'work', now: Date.now() + i }));
    await main.save.tasks(tasks);
    const { db, whole } = countWholeTaskRows(main.db);
    const wrapper = (props: { children: ReactNode }) =>
      createElement(ServicesProvider, { services: { db, sync: main.engine } }, props.children);
    const wholeRowsRead = async (titles: Record<number, string>) => {
      const before = whole();
      const view = renderHook(() => useAreaTasks('work'), { wrapper });
      await waitUntil('the window is read', () =>
        Object.entries(titles).every(([at, title]) => view.result.current.tasks?.[Number(at)]?.title === title),
      );
      view.unmount();
      return whole() - before;
    };
    expect(await wholeRowsRead({ 0: 'Open 0', 119: 'Open 119' })).toBe(120);

    expect(await wholeRowsRead({ 0: 'Open 0', 119: 'Open 119' })).toBe(0);

    await main.save.tasks([{ ...tasks[100]!, title: 'Renamed', updatedAt: tasks[100]!.updatedAt + 1 }]);
    expect(await wholeRowsRead({ 0: 'Open 0', 100: 'Renamed' })).toBe(1);

    const other = await planner.openWindow('other');
    await other.save.tasks([{ ...tasks[5]!, title: 'Synced', updatedAt: tasks[5]!.updatedAt + 2 }]);
    expect(await wholeRowsRead({ 5: 'Synced', 119: 'Open 119' })).toBe(120);
  });
});
