import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAdapterCore, DatabaseError, TransactionMisuseError, writtenTableName, type DatabaseAdapter } from './adapter';
import { base64FromBytes, bytesFromBase64, dbChangedEvent, decodeRow, openDesktopDatabase } from './desktop-adapter';
import { createTestHost, type TestHost } from './testing/test-host';
import { tempDatabaseFile } from './testing/temp-database';

let cleanup: () => void;
let file: string;
let mainHost: TestHost;
let otherHost: TestHost;
let main: DatabaseAdapter;
let other: DatabaseAdapter;

beforeEach(async () => {
  ({ file, cleanup } = tempDatabaseFile());
  mainHost = createTestHost({ file, label: 'main' });
  otherHost = createTestHost({ file, label: 'quick-add' });
  main = await openDesktopDatabase(mainHost);
  other = await openDesktopDatabase(otherHost);
  await main.exec('CREATE TABLE tasks (id text PRIMARY KEY, title text)');
  await main.exec('CREATE TABLE outbox (id text)');
  await main.exec('CREATE TABLE sync_state (key text PRIMARY KEY, value text)');
  await main.exec('CREATE TABLE notes (id text)');
});
afterEach(() => cleanup());

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
const sentSql = (host: TestHost) => host.calls.filter((c) => c.command === 'db_exec' || c.command === 'db_query').map((c) => c.args?.sql);

describe('writtenTableName', () => {
  it.each([
    ['INSERT OR IGNORE INTO outbox (id) VALUES (?)', 'outbox'],
    ['update  tasks SET title = ?', 'tasks'],
    ['DELETE FROM "notes" WHERE id = ?', 'notes'],
    ['  replace into [areas] VALUES (1)', 'areas'],
    ['UPDATE OR REPLACE `events` SET x = 1', 'events'],
    ['SELECT * FROM tasks', undefined],
    ['PRAGMA user_version = 2', undefined],
    ['CREATE TABLE t (a)', undefined],
    ['WITH x AS (SELECT 1) INSERT INTO tasks SELECT * FROM x', undefined],
    ['-- note\nINSERT INTO tasks VALUES (1)', undefined],
  ])('%j touches %s', (sql, table) => {
    expect(writtenTableName(sql)).toBe(table);
  });
});

describe('queue and transactions', () => {
  it('keeps going after a failed statement, in order', async () => {
    const results = await Promise.allSettled([
      main.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a']),
      main.exec('INSERT INTO missing VALUES (1)'),
      main.query('SELECT title FROM tasks'),
    ]);
    expect(results[0].status).toBe('fulfilled');
    expect(results[1]).toMatchObject({ status: 'rejected', reason: { message: 'no such table: missing' } });
    expect((results[1] as PromiseRejectedResult).reason).toBeInstanceOf(DatabaseError);
    expect(results[2]).toEqual({ status: 'fulfilled', value: [{ title: 'a' }] });
  });

  it('commits with BEGIN IMMEDIATE, and keeps other windows out until then', async () => {
    let seenByOther: unknown;
    await main.transaction(async (tx) => {
      await tx.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a']);
      expect(await tx.query('SELECT count(*) AS n FROM tasks')).toEqual([{ n: 1 }]);
      seenByOther = await other.query('SELECT count(*) AS n FROM tasks');
    });
    expect(seenByOther).toEqual([{ n: 0 }]);
    expect(await other.query('SELECT count(*) AS n FROM tasks')).toEqual([{ n: 1 }]);
    expect(sentSql(mainHost)).toContain('BEGIN IMMEDIATE');
  });

  it('rolls back a failing body, reports its failure and publishes nothing', async () => {
    const heard = vi.fn();
    main.onChange(heard);
    await expect(
      main.transaction(async (tx) => {
        await tx.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a']);
        throw new Error('body failed');
      }),
    ).rejects.toThrow('body failed');
    expect(sentSql(mainHost).at(-1)).toBe('ROLLBACK');
    expect(await main.query('SELECT * FROM tasks')).toEqual([]);
    expect(heard).not.toHaveBeenCalled();
  });

  it('runs statements a body queues without awaiting each in order, and none after a failure', async () => {
    mainHost.calls.length = 0;
    const statements = ["INSERT INTO tasks VALUES ('1', 'a')", 'INSERT INTO missing VALUES (1)', "INSERT INTO tasks VALUES ('2', 'b')"];
    await expect(main.transaction((tx) => Promise.all(statements.map((sql) => tx.exec(sql))))).rejects.toThrow('no such table: missing');
    expect(sentSql(mainHost)).toEqual(['BEGIN IMMEDIATE', ...statements.slice(0, 2), 'ROLLBACK']);
    expect(await main.query('SELECT * FROM tasks')).toEqual([]);
  });

  it('reports the ROLLBACK failure in place of a failed COMMIT', async () => {
    mainHost.intercept = (command, args) =>
      command === 'db_exec' && (args?.sql === 'COMMIT' || args?.sql === 'ROLLBACK') ? { error: `${args.sql} refused` } : undefined;
    await expect(main.transaction(async (tx) => tx.exec('INSERT INTO tasks VALUES (1, 1)'))).rejects.toThrow('ROLLBACK refused');
    mainHost.intercept = undefined;
  });

  it('refuses the adapter inside a transaction body instead of waiting for ever', async () => {
    await expect(main.transaction(() => main.query('SELECT 1'))).rejects.toBeInstanceOf(TransactionMisuseError);
    await expect(
      main.transaction(async (tx) => {
        await tx.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a']);
        const helper = async (db: DatabaseAdapter) => (await db.query('SELECT * FROM tasks')).length;
        return helper(main);
      }),
    ).rejects.toThrow(/transaction handle/);
    // The failed body was rolled back and the queue still works.
    expect(await main.query('SELECT * FROM tasks')).toEqual([]);
    let kept: { exec: (sql: string) => Promise<void> } | undefined;
    await main.transaction(async (tx) => {
      kept = tx;
    });
    await expect(kept!.exec('INSERT INTO tasks VALUES (2, 2)')).rejects.toThrow(/after its transaction ended/);
  });

  it('does not refuse work that other code queues while a transaction runs', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const transaction = main.transaction(async (tx) => {
      await tx.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a']);
      await gate;
    });
    await settle();
    const outside = main.query('SELECT count(*) AS n FROM tasks');
    release();
    await transaction;
    expect(await outside).toEqual([{ n: 1 }]);
  });

  it("does not refuse another caller whose reply arrives in the same task as the body's", async () => {
    // The host answers several calls in one task: the body's statement and
    // another caller's query, whose code then queues its next query.
    let answerBody!: () => void;
    const bodyReply = new Promise<void>((resolve) => (answerBody = resolve));
    let answerOther!: () => void;
    const otherReply = new Promise<void>((resolve) => (answerOther = resolve));
    const { adapter } = createAdapterCore({
      runner: { query: async () => [], exec: (sql) => (sql.startsWith('INSERT') ? bodyReply : Promise.resolve()) },
      beginStatement: 'BEGIN',
    });
    const transaction = adapter.transaction(async (tx) => {
      await tx.exec('INSERT INTO tasks VALUES (1)');
    });
    const outside = otherReply.then(() => adapter.query('SELECT 1'));
    await settle();
    answerBody();
    answerOther();
    await transaction;
    await expect(outside).resolves.toEqual([]);
  });
});

describe('reads sent together', () => {
  /** A runner whose statements each wait until the test answers them. */
  function heldRunner() {
    const sent: string[] = [];
    const pending = new Map<string, { answer: () => void; fail: () => void }>();
    const hold = <T>(sql: string, value: T) =>
      new Promise<T>((resolve, reject) => {
        sent.push(sql);
        pending.set(sql, { answer: () => resolve(value), fail: () => reject(new DatabaseError(`failed: ${sql}`)) });
      });
    return {
      sent,
      answer: (sql: string) => pending.get(sql)!.answer(),
      fail: (sql: string) => pending.get(sql)!.fail(),
      runner: { query: (sql: string) => hold(sql, [{ sql }]), exec: (sql: string) => hold(sql, undefined) },
    };
  }

  it('sends reads queued one after another together, and writes only once they have all settled', async () => {
    const held = heldRunner();
    const { adapter } = createAdapterCore({ runner: held.runner, beginStatement: 'BEGIN', overlapReads: true });
    const first = adapter.exec('INSERT INTO tasks VALUES (1)');
    const reads = ['SELECT a', ' select b', 'SELECT c'].map((sql) => adapter.query(sql));
    await settle();
    expect(held.sent).toEqual(['INSERT INTO tasks VALUES (1)']); // the reads wait for the write before them
    held.answer('INSERT INTO tasks VALUES (1)');
    await first;
    await settle();
    expect(held.sent.slice(1)).toEqual(['SELECT a', ' select b', 'SELECT c']);
    // One that comes while they run joins them: nothing was queued in between.
    reads.push(adapter.query('SELECT e'));
    await settle();
    expect(held.sent.at(-1)).toBe('SELECT e');
    // Once a write is queued, a later read waits for it.
    const write = adapter.exec('UPDATE tasks SET x = 1');
    const after = adapter.query('SELECT d');
    // Answered out of order, one failing: the write waits for the last of them.
    for (const sql of ['SELECT c', 'SELECT e', 'SELECT a']) held.answer(sql);
    await settle();
    expect(held.sent.at(-1)).toBe('SELECT e');
    held.fail(' select b');
    await expect(reads[1]).rejects.toThrow('failed:  select b');
    await settle();
    expect(held.sent.at(-1)).toBe('UPDATE tasks SET x = 1');
    expect(await Promise.all([reads[0], reads[2], reads[3]])).toEqual([
      [{ sql: 'SELECT a' }],
      [{ sql: 'SELECT c' }],
      [{ sql: 'SELECT e' }],
    ]);
    held.answer('UPDATE tasks SET x = 1');
    await write;
    await settle();
    expect(held.sent.at(-1)).toBe('SELECT d');
    held.answer('SELECT d');
    await expect(after).resolves.toEqual([{ sql: 'SELECT d' }]);
  });

  it('keeps one statement at a time for other statements and for an adapter without overlapping reads', async () => {
    for (const [overlapReads, sql] of [
      [false, ['SELECT a', 'SELECT b']],
      [true, ['PRAGMA user_version', 'SELECT b']],
    ] as const) {
      const held = heldRunner();
      const { adapter } = createAdapterCore({ runner: held.runner, beginStatement: 'BEGIN', overlapReads });
      const results = sql.map((text) => adapter.query(text));
      await settle();
      expect(held.sent).toEqual([sql[0]]);
      held.answer(sql[0]);
      await settle();
      expect(held.sent).toEqual(sql);
      held.answer(sql[1]);
      await Promise.all(results);
    }
  });
});

describe('change notification', () => {
  it('tells its own listeners once and the other window through the event', async () => {
    const own = vi.fn();
    const elsewhere = vi.fn();
    main.onChange(own);
    other.onChange(elsewhere);
    await main.transaction(async (tx) => {
      await tx.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a']);
      await tx.exec('INSERT INTO outbox VALUES (?)', ['c']);
      await tx.exec('INSERT INTO sync_state VALUES (?, ?)', ['k', 'v']);
      await tx.exec('INSERT INTO tasks VALUES (?, ?)', ['2', 'b']);
    });
    expect(own).toHaveBeenCalledTimes(1);
    expect([...own.mock.calls[0]![0]]).toEqual(['tasks', 'outbox', 'sync_state']);
    await vi.waitFor(() => expect(elsewhere).toHaveBeenCalledTimes(1));
    await settle();
    expect(own).toHaveBeenCalledTimes(1);
    expect(elsewhere).toHaveBeenCalledTimes(1);
    expect([...elsewhere.mock.calls[0]![0]]).toEqual(['tasks', 'outbox', 'sync_state']);
  });

  it('publishes nothing for reads, schema statements, failed writes or a transaction without writes', async () => {
    const heard = vi.fn();
    main.onChange(heard);
    other.onChange(heard);
    await main.query('SELECT * FROM tasks');
    await main.exec('CREATE TABLE extra (a)');
    await main.exec('PRAGMA user_version = 3');
    await main.exec('INSERT INTO nowhere VALUES (1)').catch(() => undefined);
    await main.transaction(async (tx) => tx.query('SELECT 1'));
    await settle();
    expect(heard).not.toHaveBeenCalled();
    expect(mainHost.calls.some((c) => c.command === 'db_transaction')).toBe(false);
  });

  it('ignores its own origin and malformed payloads, and keeps only text table names', async () => {
    const heard = vi.fn();
    other.onChange(heard);
    await mainHost.emit(dbChangedEvent, { origin: 'elsewhere', tables: ['tasks', 7] });
    await mainHost.emit(dbChangedEvent, { origin: 'elsewhere' });
    await mainHost.emit(dbChangedEvent, 'tasks');
    await vi.waitFor(() => expect(heard).toHaveBeenCalledTimes(1));
    await settle();
    expect(heard).toHaveBeenCalledTimes(1);
    expect([...heard.mock.calls[0]![0]]).toEqual(['tasks']);
  });

  it('never turns a committed write into a failure because a listener threw', async () => {
    const reported = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const after = vi.fn();
    main.onChange(() => {
      throw new Error('listener broke');
    });
    main.onChange(after);
    await expect(main.exec('INSERT INTO tasks VALUES (?, ?)', ['1', 'a'])).resolves.toBeUndefined();
    expect(after).toHaveBeenCalledTimes(1);
    expect(reported).toHaveBeenCalled();
    reported.mockRestore();
  });

  it('removes a listener once, however often it was added', async () => {
    const heard = vi.fn();
    main.onChange(heard);
    const remove = main.onChange(heard);
    await main.exec('INSERT INTO tasks VALUES (1, 1)');
    remove();
    await main.exec('INSERT INTO tasks VALUES (2, 2)');
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('blobs', () => {
  it('sends bytes as one base64 value and reads them back as bytes', async () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    await main.exec('CREATE TABLE blobs (data blob)');
    await main.exec('INSERT INTO blobs VALUES (?)', [bytes]);
    const sent = mainHost.calls.at(-1)!.args!.params as { $blob: string }[];
    expect(Buffer.from(bytesFromBase64(sent[0]!.$blob)).equals(bytes)).toBe(true);
    const [row] = await main.query('SELECT data FROM blobs');
    expect(row!.data).toBeInstanceOf(Uint8Array);
    expect(Buffer.from(row!.data as Uint8Array).equals(bytes)).toBe(true);
    expect(base64FromBytes(new Uint8Array([0, 255]))).toBe('AP8=');
    expect(decodeRow({ a: { other: 1 }, b: null, c: 'x' })).toEqual({ a: null, b: null, c: 'x' });
  });
});
