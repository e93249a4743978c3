import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openTestDatabase } from './testing/database';
import { writeLocal } from './local-write';
import { createSaveApi, type SaveApi } from './save';
import { clockOf } from './clock-map';
import { eventFromRow, newTask, taskFromRow } from '../data/records';

let db: Awaited<ReturnType<typeof openTestDatabase>>;
let save: SaveApi;
let ids = 0;
let now = 1_700_000_000_000;
beforeEach(async () => {
  db = await openTestDatabase();
  save = createSaveApi({
    write: (writes) =>
      db.transaction((tx) => writeLocal({ tx, writes, deviceId: 'd1', actor: 'u', now: ++now, newId: () => `id${++ids}` })),
  });
});
afterEach(() => db.close());

const storedRow = async (table: string, id: string) => (await db.query(`SELECT * FROM ${table} WHERE id = ?`, [id]))[0]!;
const storedTask = async (id: string) => taskFromRow(await storedRow('tasks', id))!;

describe('patches', () => {
  it('change only the fields they name, keeping what was stored since, with its clock', async () => {
    const task = newTask({ title: 'Call Ann', due: { kind: 'date', date: '2026-03-02' }, now });
    await save.tasks([task]);
    await save.tasks([{ ...task, title: 'Call Ann back', updatedAt: ++now }]);
    const renamed = await storedRow('tasks', task.id);

    // Made from the task as first saved: the due date (three columns) becomes a time.
    const made = await save.patch.tasks([{ id: task.id, due: { kind: 'time', at: 5_000, timeZone: 'Europe/Berlin' }, updatedAt: ++now }]);
    expect(made.map((change) => change.column).sort()).toEqual(['due_at', 'due_date', 'due_tz', 'updated_at']);
    const after = await storedRow('tasks', task.id);
    expect(taskFromRow(after)).toMatchObject({ title: 'Call Ann back', due: { kind: 'time', at: 5_000, timeZone: 'Europe/Berlin' } });
    expect(clockOf(after).title).toBe(clockOf(renamed).title);

    // A field given as undefined is cleared.
    await save.patch.tasks([{ id: task.id, due: undefined, deletedAt: ++now, updatedAt: now }]);
    await save.patch.tasks([{ id: task.id, deletedAt: undefined, updatedAt: ++now }]);
    const restored = await storedTask(task.id);
    expect(restored.due).toBeUndefined();
    expect(restored.deletedAt).toBeUndefined();
  });

  it('write nothing when they change nothing but the time of the change', async () => {
    const task = newTask({ title: 'Water plants', now });
    await save.tasks([task]);
    expect(await save.patch.tasks([{ id: task.id, title: 'Water plants', updatedAt: ++now }])).toEqual([]);
    expect((await storedTask(task.id)).updatedAt).toBe(task.updatedAt);
  });

  it('keep a value this build does not know in a column they leave alone', async () => {
    await db.exec(
      "INSERT INTO events (id, created_at, updated_at, title, all_day, start_date, end_date, status, reminders, source) VALUES ('e1', 1, 1, 'Fair', 1, '2026-03-02', '2026-03-03', 'postponed', '[]', 'local')",
    );
    await save.patch.events([{ id: 'e1', title: 'Spring fair', updatedAt: ++now }]);
    const row = await storedRow('events', 'e1');
    expect(row).toMatchObject({ title: 'Spring fair', status: 'postponed' });
    expect(eventFromRow(row)?.status).toBe('confirmed');
  });

  it('fail, writing nothing of their call, for a record that is not stored', async () => {
    const task = newTask({ title: 'Pack', now });
    await save.tasks([task]);
    const saving = save.patch.tasks([
      { id: task.id, title: 'Pack bags', updatedAt: ++now },
      { id: 'purged-task', title: 'Gone', updatedAt: now },
    ]);
    await expect(saving).rejects.toThrow('no tasks row purged-task to change');
    expect((await storedTask(task.id)).title).toBe('Pack');
    expect(await db.query('SELECT id FROM tasks')).toHaveLength(1);
  });
});
