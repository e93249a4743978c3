// @vitest-environment jsdom
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChangedRows, DatabaseAdapter } from './adapter';
import { openDesktopDatabase } from './desktop-adapter';
import {
  DatabaseProvider,
  mostNamedRows,
  recordsFromRows,
  subscribeLiveQuery,
  useLiveQuery,
  useTableRows,
  useTasks,
  useTasksWhere,
} from './live-query';
import { runMigrations } from './schema';
import { tempDatabaseFile } from './testing/temp-database';
import { recordQueries } from './testing/recorded-queries';
import { createTestHost } from './testing/test-host';
import { waitTimeoutMs } from '../../tests/support/wait';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: () => void;
let main: DatabaseAdapter;
let other: DatabaseAdapter;

beforeEach(async () => {
  let file: string;
  ({ file, cleanup } = tempDatabaseFile());
  main = await openDesktopDatabase(createTestHost({ file, label: 'main' }));
  other = await openDesktopDatabase(createTestHost({ file, label: 'quick-add' }));
  await runMigrations(main);
});
afterEach(() => cleanup());

const settle = () => new Promise((resolve) => setTimeout(resolve, 30));

/** Lets React and the database work until `check` passes (or fails at the tests' wait deadline). */
async function actUntil(check: () => void): Promise<void> {
  const deadline = Date.now() + waitTimeoutMs;
  for (;;) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    try {
      check();
      return;
    } catch (failure) {
      if (Date.now() > deadline) throw failure;
    }
  }
}

describe('subscribeLiveQuery', () => {
  it('loads again for another window’s change to a watched table only', async () => {
    const load = vi.fn(async (db: DatabaseAdapter) => (await db.query('SELECT count(*) AS n FROM tasks'))[0]!.n);
    const values: unknown[] = [];
    const stop = subscribeLiveQuery({ db: main, current: () => ({ tables: ['tasks'], load }), deliver: (v) => values.push(v) });
    await vi.waitFor(() => expect(values).toEqual([0]));
    await other.exec("INSERT INTO tasks (id, created_at) VALUES ('t1', 1)");
    await vi.waitFor(() => expect(values).toEqual([0, 1]));
    await other.exec("INSERT INTO notes (id, created_at) VALUES ('n1', 1)");
    await other.exec("INSERT INTO outbox (id, batch_id, change) VALUES ('c', 'b', '{}')");
    await settle();
    expect(load).toHaveBeenCalledTimes(2);
    stop();
    await other.exec("INSERT INTO tasks (id, created_at) VALUES ('t2', 1)");
    await settle();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('starts one load for changes heard while another is in flight, and delivers only that one', async () => {
    const pending: ((value: string) => void)[] = [];
    const load = () => new Promise<string>((resolve) => pending.push(resolve));
    const values: string[] = [];
    subscribeLiveQuery({ db: main, current: () => ({ tables: ['tasks'], load }), deliver: (v) => values.push(v) });
    await main.exec("INSERT INTO tasks (id, created_at) VALUES ('t1', 1)");
    await main.exec("INSERT INTO tasks (id, created_at) VALUES ('t2', 1)");
    await other.exec("INSERT INTO tasks (id, created_at) VALUES ('t3', 1)");
    await settle();
    // The first load is stale: its value is dropped and the loads it would
    // have been followed by were never started.
    expect(pending).toHaveLength(1);
    pending[0]!('first');
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    await settle();
    expect(values).toEqual([]);
    pending[1]!('second');
    await vi.waitFor(() => expect(values).toEqual(['second']));
  });

  it('loads once after a run of queued writes, not between them', async () => {
    const load = vi.fn(async (db: DatabaseAdapter) => (await db.query('SELECT count(*) AS n FROM tasks'))[0]!.n);
    const values: unknown[] = [];
    subscribeLiveQuery({ db: main, current: () => ({ tables: ['tasks'], load }), deliver: (v) => values.push(v) });
    await vi.waitFor(() => expect(values).toEqual([0]));
    // Four slow transactions queued at once, as a catch-up's pages are.
    const writes = [1, 2, 3, 4].map((n) =>
      main.transaction(async (tx) => {
        await tx.exec(`INSERT INTO tasks (id, created_at) VALUES ('t${n}', 1)`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }),
    );
    await Promise.all(writes);
    await vi.waitFor(() => expect(values).toEqual([0, 4]));
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('lets the writes queued by the writer run before the load of their change', async () => {
    const order: string[] = [];
    const values: unknown[] = [];
    subscribeLiveQuery({
      db: main,
      current: () => ({
        tables: ['tasks'],
        load: async (db) => (order.push('load'), (await db.query('SELECT count(*) AS n FROM tasks'))[0]!.n),
      }),
      deliver: (v) => values.push(v),
    });
    await vi.waitFor(() => expect(values).toEqual([0]));
    order.length = 0;
    await main.exec("INSERT INTO tasks (id, created_at) VALUES ('t1', 1)");
    order.push('follow-up');
    await main.query('SELECT count(*) FROM outbox');
    await vi.waitFor(() => expect(values).toEqual([0, 1]));
    expect(order).toEqual(['follow-up', 'load']);
  });

  it('tells each load the rows written since the last one began, where every write named them', async () => {
    const heard: (string[] | undefined)[] = [];
    const values: unknown[] = [];
    let gate: Promise<void> | undefined;
    const load = async (db: DatabaseAdapter, since?: ChangedRows) => {
      heard.push(since && [...(since.get('tasks') ?? [])].sort());
      await gate;
      return (await db.query('SELECT count(*) AS n FROM tasks'))[0]!.n;
    };
    subscribeLiveQuery({ db: main, current: () => ({ tables: ['tasks'], load }), deliver: (v) => values.push(v) });
    await vi.waitFor(() => expect(values).toEqual([0]));
    const write = (ids: string[], named: string[] | null = ids) =>
      main.transaction(async (tx) => {
        for (const id of ids) await tx.exec('INSERT INTO tasks (id, created_at) VALUES (?, 1)', [id]);
        await tx.exec("INSERT INTO outbox (id, batch_id, change) VALUES (?, 'b', '{}')", [`c-${ids.join()}`]);
        if (named) tx.markRows?.('tasks', named);
        // A table the write did not touch is no change.
        tx.markRows?.('notes', ['n1']);
      });
    // Writes made while a load is in flight reach the next load, which also reads what the first saw.
    let open = () => {};
    gate = new Promise((resolve) => (open = resolve));
    await write(['t1']);
    await vi.waitFor(() => expect(heard).toHaveLength(2));
    await write(['t2']);
    await write(['t3', 't4']);
    gate = undefined;
    open();
    await vi.waitFor(() => expect(values).toEqual([0, 4]));
    // A write that names no rows, and a change from another window, may have changed any row.
    await write(['t5', 't6'], null);
    await vi.waitFor(() => expect(values).toEqual([0, 4, 6]));
    await other.exec("INSERT INTO tasks (id, created_at) VALUES ('t7', 1)");
    await vi.waitFor(() => expect(values).toEqual([0, 4, 6, 7]));
    await write(['t8']);
    await vi.waitFor(() => expect(values).toEqual([0, 4, 6, 7, 8]));
    // So many rows that reading them by id would cost more than a whole read.
    const many = Array.from({ length: mostNamedRows + 1 }, (_, n) => `m${n}`);
    await write(many);
    await vi.waitFor(() => expect(values).toEqual([0, 4, 6, 7, 8, 8 + many.length]));
    expect(heard).toEqual([undefined, ['t1'], ['t2', 't3', 't4'], undefined, undefined, ['t8'], undefined]);
  });
});

describe('recordsFromRows', () => {
  it('skips and reports a row that cannot be read, keeping the rest of the list', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const read = (row: { id?: unknown }) => {
      if (row.id === 'bad') throw new RangeError('invalid time zone: Mars/Base');
      return row.id === 'gone' ? undefined : String(row.id);
    };
    const rows = [{ id: 'a' }, { id: 'bad' }, { id: 'gone' }, { id: 'b' }];
    expect(recordsFromRows('events', rows, read)).toEqual(['a', 'b']);
    expect(recordsFromRows('events', rows, read)).toEqual(['a', 'b']);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]![0]).toBe('skipped events row bad: invalid time zone: Mars/Base');
    warn.mockRestore();
  });
});

describe('live query hooks', () => {
  let root: Root;
  let container: HTMLElement;
  beforeEach(() => {
    container = document.createElement('div');
    root = createRoot(container);
  });
  afterEach(() => act(() => root.unmount()));

  const withDatabase = (children: ReactNode) => <DatabaseProvider db={main}>{children}</DatabaseProvider>;

  it('lists tasks in the trash and leaves out rows that are not storable', async () => {
    await main.exec("INSERT INTO tasks (id, created_at, title, deleted_at) VALUES ('t1', 5, 'trashed', 9)");
    await main.exec("INSERT INTO tasks (id, created_at, title) VALUES ('t2', 0, 'broken')");
    let seen: string[] | undefined;
    function Titles() {
      seen = useTasks()?.map((t) => t.title);
      return null;
    }
    await act(async () => root.render(withDatabase(<Titles />)));
    await actUntil(() => expect(seen).toEqual(['trashed']));
    await act(async () => other.exec("INSERT INTO tasks (id, created_at, title) VALUES ('t3', 7, 'new')"));
    await actUntil(() => expect(seen).toEqual(['trashed', 'new']));
  });

  it('gives every list of a table one shared load per change and keeps the records of unchanged rows', async () => {
    await main.exec("INSERT INTO tasks (id, created_at, title) VALUES ('t1', 5, 'first')");
    const reads: string[] = [];
    const counted: DatabaseAdapter = {
      ...main,
      query: (sql, params) => {
        reads.push(sql);
        return main.query(sql, params);
      },
    };
    const seen: Record<string, readonly { id: string }[] | undefined> = {};
    const titles = (row: { id?: unknown; title?: unknown }) => ({ id: String(row.id), title: String(row.title) });
    function Tasks(props: { name: string }) {
      seen[props.name] = useTasks();
      return null;
    }
    function Titles() {
      seen.titles = useTableRows('tasks', titles);
      return null;
    }
    await act(async () =>
      root.render(
        <DatabaseProvider db={counted}>
          <Tasks name="list" />
          <Tasks name="panel" />
          <Titles />
        </DatabaseProvider>,
      ),
    );
    await actUntil(() => expect(seen.titles).toHaveLength(1));
    const before = seen.list![0];
    await act(async () => other.exec("INSERT INTO tasks (id, created_at, title) VALUES ('t2', 7, 'second')"));
    await actUntil(() => {
      expect(seen.list?.map((t) => t.id)).toEqual(['t1', 't2']);
      expect(seen.titles?.map((t) => t.id)).toEqual(['t1', 't2']);
    });
    expect(reads.filter((sql) => /^SELECT .* FROM tasks$/.test(sql))).toHaveLength(2);
    expect(seen.panel).toBe(seen.list);
    expect(seen.list![0]).toBe(before);
    await act(async () => other.exec("UPDATE tasks SET title = 'renamed' WHERE id = 't1'"));
    await actUntil(() => expect((seen.list![0] as { title?: string }).title).toBe('renamed'));
  });

  it('reads a selection again after a change and keeps the records of its unchanged rows', async () => {
    await main.exec("INSERT INTO tasks (id, created_at, title) VALUES ('t1', 5, 'first'), ('t2', 6, 'second'), ('t3', 7, 'third')");
    let seen: readonly { id: string; title: string }[] | undefined;
    function Open() {
      seen = useTasksWhere('done_at IS NULL', []);
      return null;
    }
    await act(async () => root.render(withDatabase(<Open />)));
    await actUntil(() => expect(seen).toHaveLength(3));
    const [first, , third] = seen!;
    await act(async () => other.exec("UPDATE tasks SET done_at = 9 WHERE id = 't2'"));
    await act(async () => other.exec("UPDATE tasks SET title = 'renamed' WHERE id = 't3'"));
    await actUntil(() => expect(seen!.map((t) => t.title)).toEqual(['first', 'renamed']));
    expect(seen![0]).toBe(first);
    expect(seen![1]).not.toBe(third);
  });

  it('after a write that names its rows reads those alone, and lists the selection as a whole read would', async () => {
    await main.exec(
      "INSERT INTO tasks (id, created_at, title, done_at) VALUES ('t1', 5, 'one', NULL), ('t2', 6, 'two', NULL), ('t3', 7, 'three', 8), ('t4', 8, 'four', NULL), ('t5', 9, 'five', NULL)",
    );
    const { db: recording, sent } = recordQueries(main);
    let seen: readonly { id: string; title: string }[] | undefined;
    function Open() {
      seen = useTasksWhere('done_at IS NULL', []);
      return null;
    }
    await act(async () => root.render(<DatabaseProvider db={recording}>{<Open />}</DatabaseProvider>));
    await actUntil(() => expect(seen).toHaveLength(4));
    const [first, , , last] = seen!;
    sent.length = 0;
    // One ticked, one reopened (back in its stored place), one renamed.
    await act(async () =>
      main.transaction(async (tx) => {
        await tx.exec("UPDATE tasks SET done_at = 9 WHERE id = 't2'");
        await tx.exec("UPDATE tasks SET done_at = NULL WHERE id = 't3'");
        await tx.exec("UPDATE tasks SET title = 'renamed' WHERE id = 't4'");
        tx.markRows?.('tasks', ['t2', 't3', 't4']);
      }),
    );
    await actUntil(() => expect(seen!.map((t) => t.title)).toEqual(['one', 'three', 'renamed', 'five']));
    expect(seen![0]).toBe(first);
    expect(seen![3]).toBe(last);
    expect(sent.map((q) => q.params)).toEqual([['t2', 't3', 't4']]);
  });

  it('keeps the old key’s value until the new key’s load arrives, and drops a stale load', async () => {
    const gates = new Map<string, (v: string) => void>();
    let shown: string | undefined;
    function Value(props: { k: string }) {
      shown = useLiveQuery({ tables: ['tasks'], key: props.k, load: () => new Promise<string>((r) => gates.set(props.k, r)) });
      return null;
    }
    await act(async () => root.render(withDatabase(<Value k="a" />)));
    await act(async () => gates.get('a')!('value a'));
    expect(shown).toBe('value a');
    await act(async () => root.render(withDatabase(<Value k="b" />)));
    await act(async () => root.render(withDatabase(<Value k="c" />)));
    await act(async () => gates.get('b')!('value b'));
    expect(shown).toBe('value a');
    await act(async () => gates.get('c')!('value c'));
    expect(shown).toBe('value c');
  });

  it('fails outside a DatabaseProvider', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Lonely() {
      useLiveQuery({ tables: [], key: 1, load: async () => 1 });
      return null;
    }
    const lonelyRoot = createRoot(document.createElement('div'));
    await expect(act(async () => lonelyRoot.render(<Lonely />))).rejects.toThrow('DatabaseProvider is missing');
    errors.mockRestore();
  });
});
