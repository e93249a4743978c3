import { describe, expect, it } from 'vitest';
import type { DbRow } from '../../data/adapter';
import { taskToRow, type Task } from '../../data/records';
import { recordQueries } from '../../data/testing/recorded-queries';
import { createFakeDatabase } from '../../sync/testing/fake-services';
import { task } from '../../time/testing';
import { loadAreaTasks } from './area-tasks';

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
    let wholeRows = 0;
    const counting = new Proxy(db, {
      get(target, name, receiver) {
        if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
        return async (...args: Parameters<typeof db.query>) => {
          const rows: DbRow[] = await target.query(...args);
          wholeRows += rows.filter((row) => 'title' in row).length;
          return rows;
        };
      },
    }) as typeof db;
    const size = 50;
    const items = await loadAreaTasks(counting, { areaId: 'work', from, size });
    expect(Array.from(items, (t) => t?.title ?? null)).toEqual(open.map((title, i) => (i >= from && i < from + size ? title : null)));
    expect(wholeRows).toBe(Math.min(size, open.length - from));
    expect(sent).toHaveLength(2);
  });

  it('asks for the window beside the count, and reads no task of an area without open ones', async () => {
    const base = createFakeDatabase({ tasks: tasks.map(taskToRow) });
    let inFlight = 0;
    let mostInFlight = 0;
    let rowsRead = 0;
    const db = new Proxy(base, {
      get(target, name, receiver) {
        if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
        return async (...args: Parameters<typeof base.query>) => {
          mostInFlight = Math.max(mostInFlight, ++inFlight);
          const rows: DbRow[] = await target.query(...args);
          inFlight -= 1;
          rowsRead += rows.filter((row) => 'title' in row).length;
          return rows;
        };
      },
    }) as typeof base;
    expect(await loadAreaTasks(db, { areaId: 'empty', from: 0, size: 50 })).toEqual([]);
    expect(rowsRead).toBe(0);
    await loadAreaTasks(db, { areaId: 'work', from: 0, size: 50 });
    expect(mostInFlight).toBe(2);
  });
});
