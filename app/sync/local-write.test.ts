import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openTestDatabase } from './testing/database';
import { writeLocal, type RowWrite } from './local-write';
import { nextOutboxPage, readSyncState, writeSyncState } from './outbox';
import { formatHlc, syncedTables } from '@quillory/protocol';
import { newSyncedRow } from './merge';
import { clockOf } from './clock-map';
import { openWorkerTestDatabase } from '../data/testing/worker-database';
import { runMigrations } from '../data/schema';

let db: Awaited<ReturnType<typeof openTestDatabase>>;
beforeEach(async () => {
  db = await openTestDatabase();
});
afterEach(() => db.close());

const W = 1700000000000;
let ids = 0;
const write = (writes: RowWrite[], now = W, deviceId = 'd1') =>
  db.transaction((tx) => writeLocal({ tx, writes, deviceId, actor: 'u', now, newId: () => `id${++ids}` }));
const task = { id: 't1', created_at: 10, updated_at: 10, title: 'T', sort_key: 'k', reminders: '[]', done_at: null };
const stored = async () => (await db.query("SELECT * FROM tasks WHERE id = 't1'"))[0];

describe('local writes', () => {
  it('stamps each changed column of a new row, one tick each, in one batch', async () => {
    const made = await write([{ table: 'tasks', row: task }]);
    expect(made.map((c) => c.column)).toEqual(['created_at', 'updated_at', 'title', 'sort_key']);
    expect(made.map((c) => c.hlc)).toEqual([0, 1, 2, 3].map((counter) => formatHlc({ wall: W, counter, deviceId: 'd1' })));
    expect(new Set(made.map((c) => c.batchId)).size).toBe(1);
    expect(await readSyncState(db, 'hlc')).toBe(made[3].hlc);
    expect(Object.keys(clockOf(await stored()))).toEqual(['created_at', 'sort_key', 'title', 'updated_at']);
    expect((await nextOutboxPage(db)).map((c) => c.id)).toEqual(made.map((c) => c.id));
  });

  it('writes only what changed, and nothing for an equal row', async () => {
    await write([{ table: 'tasks', row: task }]);
    expect(await write([{ table: 'tasks', row: { ...task } }])).toEqual([]);
    const made = await write([{ table: 'tasks', row: { ...task, title: 'New', updated_at: 11 } }]);
    expect(made.map((c) => [c.column, c.value])).toEqual([
      ['updated_at', 11],
      ['title', 'New'],
    ]);
    const partial = await write([{ table: 'tasks', row: { id: 't1', sort_key: 'z' } }]);
    expect(partial.map((c) => c.column)).toEqual(['sort_key']);
    expect(await stored()).toMatchObject({ title: 'New', sort_key: 'z', updated_at: 11 });
  });

  it('writes text holding half of a surrogate pair as the database stores it, in the row and the outbox', async () => {
    const cut = 'Call \ud83d';
    const made = await write([{ table: 'tasks', row: { ...task, title: cut } }]);
    expect(made.find((c) => c.column === 'title')?.value).toBe('Call \ufffd');
    expect((await nextOutboxPage(db)).find((c) => c.column === 'title')?.value).toBe('Call \ufffd');
    expect((await stored()).title).toBe('Call \ufffd');
    expect(await write([{ table: 'tasks', row: { ...task, title: cut } }])).toEqual([]);
  });

  it('stamps a write above the clock its cell holds, even when the stored clock is lower', async () => {
    await write([{ table: 'tasks', row: task }]);
    const ahead = formatHlc({ wall: W + 400 * 24 * 3600 * 1000, counter: 7, deviceId: 'd0' });
    await db.exec('UPDATE tasks SET clock = ? WHERE id = ?', [JSON.stringify({ title: ahead }), 't1']);
    const [change] = await write([{ table: 'tasks', row: { id: 't1', title: 'after the clock came back' } }]);
    expect(change.hlc).toBe(formatHlc({ wall: W + 400 * 24 * 3600 * 1000, counter: 8, deviceId: 'd1' }));
    expect(await stored()).toMatchObject({ title: 'after the clock came back' });
  });

  it('never stamps below the clock it holds, however far ahead of the wall clock that is', async () => {
    const ahead = formatHlc({ wall: W + 10 * 365 * 24 * 3600 * 1000, counter: 2, deviceId: 'd1' });
    await writeSyncState(db, 'hlc', ahead);
    const [change] = await write([{ table: 'areas', row: { id: 'a1', created_at: 5 } }]);
    expect(change.hlc > ahead).toBe(true);
  });

  it.each(syncedTables)('stores a new %s row with every column it did not set at the value a merge starts it from', async (table) => {
    const made = await write([{ table, row: { id: 'n1', created_at: 10 } }]);
    const [row] = await db.query(`SELECT * FROM ${table} WHERE id = 'n1'`);
    expect(row).toEqual({
      ...newSyncedRow(table, 'n1'),
      ...(table === 'notes' ? { body_text: '' } : {}),
      created_at: 10,
      clock: row!.clock,
    });
    expect(clockOf(row!)).toEqual({ created_at: made[0]!.hlc });
  });

  it('a row made and changed again in one call keeps what both writes set', async () => {
    await write([
      { table: 'tasks', row: { id: 'n2', created_at: 10, title: 'First' } },
      { table: 'tasks', row: { id: 'n2', sort_key: 'b' } },
    ]);
    expect((await db.query("SELECT title, sort_key, repeat_from FROM tasks WHERE id = 'n2'"))[0]).toEqual({
      title: 'First',
      sort_key: 'b',
      repeat_from: 'due',
    });
  });

  it('two rows in one call share a batch; the next call gets a new one', async () => {
    const one = await write([
      { table: 'tasks', row: task },
      { table: 'areas', row: { id: 'a1', created_at: 5, name: 'A' } },
    ]);
    const two = await write([{ table: 'tasks', row: { id: 't1', title: 'again' } }]);
    expect(new Set(one.map((c) => c.batchId)).size).toBe(1);
    expect(two[0].batchId).not.toBe(one[0].batchId);
  });

  it("names the rows it wrote, and only those, to the database's listeners", async () => {
    await write([{ table: 'tasks', row: { ...task, id: 't0' } }]);
    const heard: [string[], Record<string, string[]> | undefined][] = [];
    db.onChange((tables, rows) =>
      heard.push([[...tables].sort(), rows && Object.fromEntries([...rows].map(([table, ids]) => [table, [...ids].sort()]))]),
    );
    await write([
      { table: 'tasks', row: task },
      { table: 'areas', row: { id: 'a1', created_at: 5, name: 'A' } },
      { table: 'tasks', row: { id: 't0', title: 'again' } },
    ]);
    // An equal row writes nothing and names nothing.
    await write([{ table: 'tasks', row: { id: 't0', title: 'again' } }]);
    expect(heard).toEqual([[['areas', 'outbox', 'sync_state', 'tasks'], { tasks: ['t0', 't1'], areas: ['a1'] }]]);
  });

  it('with a base, a stale copy never overwrites a column changed elsewhere', async () => {
    await write([{ table: 'tasks', row: task }]);
    const copy = await stored();
    // Another window or device changes the title meanwhile.
    await write([{ table: 'tasks', row: { id: 't1', title: 'newer elsewhere' } }], W + 5);
    // The user of the stale copy changes only the sort key.
    const made = await write([{ table: 'tasks', row: { ...copy, sort_key: 'mine' }, base: copy }], W + 10);
    expect(made.map((c) => c.column)).toEqual(['sort_key']);
    expect(await stored()).toMatchObject({ title: 'newer elsewhere', sort_key: 'mine' });
  });

  it.each([
    [{ id: 5, created_at: 1 }, 'a written row needs an id'],
    [{ id: 'n', created_at: 0, title: 'x' }, 'a new tasks row needs created_at'],
  ])('refuses %j and stores nothing', async (row, error) => {
    await expect(write([{ table: 'tasks', row: row as never }])).rejects.toThrow(error);
    expect(await db.query('SELECT * FROM outbox')).toEqual([]);
  });

  it('refuses an empty device identifier before any clock is stored', async () => {
    await expect(write([{ table: 'tasks', row: task }], W, '')).rejects.toThrow(/invalid device id/);
    expect(await db.query('SELECT * FROM tasks')).toEqual([]);
  });

  it.each([
    ['garbage', formatHlc({ wall: W, counter: 0, deviceId: 'd1' })],
    // Far ahead, left by a wall clock that was wrong: never stamped below, until the service refuses it.
    [
      formatHlc({ wall: W + 400 * 24 * 3600 * 1000, counter: 0, deviceId: 'd1' }),
      formatHlc({ wall: W + 400 * 24 * 3600 * 1000, counter: 1, deviceId: 'd1' }),
    ],
  ])('with the stored clock %s the next write is stamped %s', async (stored, expected) => {
    await writeSyncState(db, 'hlc', stored);
    const made = await write([{ table: 'tasks', row: task }]);
    expect(made[0].hlc).toBe(expected);
  });
});

describe('a write of many rows in the browser', () => {
  it('reaches the database worker in a few messages, whatever the number of rows, binding only what each new row sets', async () => {
    const { db: browserDb, worker } = await openWorkerTestDatabase();
    await runMigrations(browserDb);
    const before = worker.requests.length;
    // Rows of two shapes, mixed: each is stored with its own columns.
    const writes = Array.from({ length: 500 }, (_, n) => ({
      table: 'tasks',
      row: n % 3 === 0 ? { ...task, id: `t${n}`, title: `Task ${n}`, done_at: 5 } : { ...task, id: `t${n}`, title: `Task ${n}` },
    }));
    const made = await browserDb.transaction((tx) =>
      writeLocal({ tx, writes, deviceId: 'd1', actor: 'u', now: W, newId: () => `id${++ids}` }),
    );
    // BEGIN, the stored rows with the clock, every row and outbox entry, COMMIT.
    expect(worker.requests.length - before).toBeLessThanOrEqual(4);
    // A new row binds its id, its clock map and the columns written, not every column of the table.
    const rowValues = worker.requests
      .slice(before)
      .flatMap((request) => request.statements)
      .filter((statement) => statement.sql.startsWith('INSERT INTO tasks'))
      .reduce((n, statement) => n + statement.params.length, 0);
    expect(rowValues).toBe(made.length + 2 * writes.length);
    expect(made).toHaveLength(2167);
    const rows = await browserDb.query('SELECT id, title, done_at FROM tasks');
    expect(rows).toHaveLength(500);
    expect(rows.filter((r) => r.title !== `Task ${String(r.id).slice(1)}`)).toEqual([]);
    expect(rows.filter((r) => r.done_at === 5).length).toBe(167);
    expect((await nextOutboxPage(browserDb)).map((c) => c.id)).toEqual(made.map((c) => c.id));
    expect(await readSyncState(browserDb, 'hlc')).toBe(made.at(-1)!.hlc);
  });
});
