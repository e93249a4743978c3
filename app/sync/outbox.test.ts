import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openTestDatabase } from './testing/database';
import {
  upsertRows,
  appendToOutbox,
  countOutbox,
  deleteOutboxChanges,
  findOutboxChanges,
  loadRows,
  nextOutboxPage,
  readLastSeq,
  rebuildOutbox,
  writeSyncState,
} from './outbox';
import { formatHlc, type SyncChange } from '@quillory/protocol';

let db: Awaited<ReturnType<typeof openTestDatabase>>;
beforeEach(async () => {
  db = await openTestDatabase();
});
afterEach(() => db.close());

const hlc = formatHlc({ wall: 1700000000000, counter: 1, deviceId: 'd1' });
let n = 0;
const change = (batchId: string): SyncChange => ({
  id: `c${++n}`,
  table: 'tasks',
  rowId: 't',
  column: 'title',
  value: 'x',
  hlc,
  deviceId: 'd1',
  actor: 'u',
  batchId,
});
const batch = (id: string, size: number) => Array.from({ length: size }, () => change(id));

async function fill(...batches: [string, number][]) {
  await db.transaction(async (tx) => {
    for (const [id, size] of batches) await appendToOutbox(tx, batch(id, size));
  });
}

async function pageBatches() {
  const page = await nextOutboxPage(db);
  const sizes = new Map<string, number>();
  for (const c of page) sizes.set(c.batchId, (sizes.get(c.batchId) ?? 0) + 1);
  return [...sizes];
}

describe('outbox paging never splits a batch', () => {
  it.each([
    [
      [
        ['A', 300],
        ['B', 400],
      ],
      [['A', 300]],
    ],
    [
      [
        ['A', 200],
        ['B', 300],
      ],
      [
        ['A', 200],
        ['B', 300],
      ],
    ],
    [[['A', 700]], [['A', 700]]],
    [
      [
        ['A', 499],
        ['B', 10],
      ],
      [['A', 499]],
    ],
    [
      [
        ['A', 10],
        ['B', 600],
      ],
      [['A', 10]],
    ],
  ] as [string, number][][][])('%j gives first page %j', async (batches, expected) => {
    await fill(...(batches as [string, number][]));
    expect(await pageBatches()).toEqual(expected);
  });

  it('takes the next batch once the first is deleted', async () => {
    await fill(['A', 300], ['B', 400]);
    const first = await nextOutboxPage(db);
    await deleteOutboxChanges(
      db,
      first.map((c) => c.id),
    );
    expect(await pageBatches()).toEqual([['B', 400]]);
  });

  it('removes rows that do not read as a change, so they cannot block the queue', async () => {
    for (let i = 0; i < 520; i++)
      await db.exec('INSERT INTO outbox (id, batch_id, change) VALUES (?, ?, ?)', [`bad${i}`, `bb${i}`, i % 2 ? '{not json' : '{"id":1}']);
    await fill(['A', 3]);
    expect(await nextOutboxPage(db)).toEqual([]);
    expect(await pageBatches()).toEqual([['A', 3]]);
    expect(await countOutbox(db)).toBe(3);
  });
});

describe('outbox look-ups', () => {
  it('finds and deletes more ids than one statement may carry', async () => {
    const template = JSON.stringify(change('A'));
    await db.exec(
      `INSERT INTO outbox (id, batch_id, change)
       WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
       SELECT 'm' || i, 'A', json_set(?, '$.id', 'm' || i) FROM n`,
      [template],
    );
    const ids = Array.from({ length: 40000 }, (_, i) => `m${i + 1}`).concat(['missing']);
    const found = await findOutboxChanges(db, ids);
    expect(found.size).toBe(40000);
    await deleteOutboxChanges(db, ids);
    expect(await countOutbox(db)).toBe(0);
    expect(
      (
        await loadRows(
          db,
          ids.map((rowId) => ({ table: 'tasks', rowId })),
        )
      ).size,
    ).toBe(0);
  });
});

describe('rebuild', () => {
  it('queues one batch per row holding only clocked cells', async () => {
    const clock = JSON.stringify({ created_at: hlc, title: hlc, sort_key: hlc });
    await db.exec(
      "INSERT INTO tasks (id, created_at, updated_at, title, sort_key, done_at, reminders, clock) VALUES ('t1', 5, 6, 'T', 'k', 9, '[]', ?)",
      [clock],
    );
    await db.exec("INSERT INTO areas (id, created_at, name) VALUES ('a1', 5, 'no clock')");
    await fill(['old', 2]);
    let id = 0;
    await db.transaction((tx) => rebuildOutbox(tx, { deviceId: 'me', actor: 'u', newId: () => `n${++id}` }));
    const page = await nextOutboxPage(db);
    expect(page.map((c) => [c.column, c.value, c.hlc, c.deviceId])).toEqual([
      ['created_at', 5, hlc, 'me'],
      ['title', 'T', hlc, 'me'],
      ['sort_key', 'k', hlc, 'me'],
    ]);
    expect(new Set(page.map((c) => c.batchId)).size).toBe(1);
  });

  it('reads last_seq as 0 when it is not a number', async () => {
    await writeSyncState(db, 'last_seq', 'abc');
    expect(await readLastSeq(db)).toBe(0);
    await writeSyncState(db, 'last_seq', '42');
    expect(await readLastSeq(db)).toBe(42);
  });
});

describe('upsertRows', () => {
  it('stores each row with its own columns, whatever rows share a statement', async () => {
    await upsertRows(db, [
      { table: 'tasks', row: { id: 'a', created_at: 1, title: 'A' } },
      { table: 'tasks', row: { id: 'b', created_at: 1, title: 'B', done_at: 5 } },
      { table: 'tasks', row: { id: 'c', created_at: 1, title: 'C' } },
      { table: 'areas', row: { id: 'a', created_at: 1, name: 'Area' } },
      { table: 'tasks', row: { id: 'a', title: 'A again' } },
    ]);
    expect(await db.query('SELECT id, title, done_at FROM tasks ORDER BY id')).toEqual([
      { id: 'a', title: 'A again', done_at: null },
      { id: 'b', title: 'B', done_at: 5 },
      { id: 'c', title: 'C', done_at: null },
    ]);
    expect(await db.query('SELECT id, name FROM areas')).toEqual([{ id: 'a', name: 'Area' }]);
  });
});
