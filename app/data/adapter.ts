// The database adapter: the one road from the interface to the local database.
//
// Both adapters (desktop bridge, browser worker) share the rules kept here:
// - one queue per adapter: query, exec and transaction each take one turn; an
//   operation starts once the previous one has settled, whatever its outcome;
//   where the adapter allows it (`overlapReads`, the desktop), reads (SELECT
//   statements) queued one after another share one turn instead: they are
//   sent together, the next operation starts once all of them have settled,
//   and nothing is written between them, so they read what they would have
//   read one by one (a page's first loads then cost one round trip, not one
//   each);
// - a transaction is BEGIN, the body's statements through its handle, then
//   COMMIT, or ROLLBACK when the body or the COMMIT fails (the ROLLBACK's own
//   failure, if any, is the one reported);
// - the handle runs its statements in the order the body queued them, and a
//   body may queue many without awaiting each (a write of many rows): the
//   statements queued in one turn, or while earlier ones are still running,
//   form a group that is sent once the turn has ended and the statements
//   before it have settled; where the adapter allows it (`runAll`, the
//   browser's worker), a group travels in one message. The first statement
//   of a group that fails ends it: those after it are not run and fail with
//   its error, so nothing the body queued after a failure reaches the
//   database (a failure may have ended the transaction inside the database,
//   and they would then commit on their own). A group's results reach the
//   body together. COMMIT and ROLLBACK wait for every group to settle;
// - a write names its table in its text (`writtenTableName`); after a single
//   write or a committed transaction the touched tables are published: first to
//   this adapter's listeners, synchronously and in order, then to whoever else
//   the adapter tells (other windows on the desktop);
// - a transaction's writer may name the rows it changes in a table
//   (`markRows`): when it names them for every write to that table, its
//   listeners in this adapter are told those ids beside the table, so a list
//   can read those rows again instead of the whole table. A table without
//   named rows, and every change heard from elsewhere, may have changed in
//   any row.
//
// A transaction body must use its handle. The adapter's own methods wait for
// the queue, which the transaction holds until its body ends, so a body that
// awaited one would wait forever. Calls made by the body's code while it runs
// (its synchronous part and the continuations that a handle result wakes) are
// therefore refused at once with `TransactionMisuseError`. A handle used after
// its transaction ended is refused too: its statements would run outside any
// transaction.
//
// A listener that throws is reported and skipped: the write it hears about has
// committed, so the writer still gets its result.
import { reportBackgroundError } from '../platform/errors';

export type SqlValue = string | number | boolean | null | Uint8Array;
export type DbRow = Record<string, unknown>;
type TableSet = ReadonlySet<string>;
/** For each table whose changed rows are known, their ids; a changed table not in it may have changed anywhere. */
export type ChangedRows = ReadonlyMap<string, ReadonlySet<string>>;
export type ChangeListener = (tables: TableSet, rows?: ChangedRows) => void;

export interface TransactionHandle {
  query(sql: string, params?: readonly SqlValue[]): Promise<DbRow[]>;
  exec(sql: string, params?: readonly SqlValue[]): Promise<void>;
  /**
   * Names rows of `table` this transaction changes. Only a writer that names
   * every row it changes in that table may call it; the ids reach this
   * adapter's listeners once the transaction has committed.
   */
  markRows?(table: string, ids: readonly string[]): void;
}

export interface DatabaseAdapter extends TransactionHandle {
  transaction<T>(body: (handle: TransactionHandle) => Promise<T> | T): Promise<T>;
  onChange(listener: ChangeListener): () => void;
  /**
   * Resolves once nothing is queued and nothing new was queued for a whole
   * task: background reads wait for it, so they never delay a write that is
   * already on its way (a catch-up's next page, a save's push).
   */
  whenIdle?(): Promise<void>;
}

/** A failure reported by the database (bridge or worker); `message` is its text. */
export class DatabaseError extends Error {
  override readonly name = 'DatabaseError';
}

export class TransactionMisuseError extends Error {
  override readonly name = 'TransactionMisuseError';
}

export interface Statement {
  readonly sql: string;
  readonly params: readonly SqlValue[];
  /** A write, whose rows nobody reads (the desktop sends it as `db_exec`). */
  readonly isExec: boolean;
}

export type StatementResult = { readonly ok: true; readonly rows: DbRow[] } | { readonly ok: false; readonly error: unknown };

/** Runs one statement; what each adapter sends to its database. */
interface StatementRunner {
  query(sql: string, params: readonly SqlValue[]): Promise<DbRow[]>;
  exec(sql: string, params: readonly SqlValue[]): Promise<void>;
  /**
   * Runs statements in order in one exchange with the database, up to the
   * first that fails; those after it are not run and fail with its error.
   * One result per statement.
   */
  runAll?(statements: readonly Statement[]): Promise<StatementResult[]>;
}

/** The same as `runAll`, one statement at a time, for a runner that has none. */
async function runOneByOne(runner: StatementRunner, statements: readonly Statement[]): Promise<StatementResult[]> {
  const results: StatementResult[] = [];
  let failed: StatementResult | undefined;
  for (const { sql, params, isExec } of statements) {
    if (failed) {
      results.push(failed);
      continue;
    }
    try {
      if (isExec) await runner.exec(sql, params);
      results.push({ ok: true, rows: isExec ? [] : await runner.query(sql, params) });
    } catch (error) {
      failed = { ok: false, error };
      results.push(failed);
    }
  }
  return results;
}

/** Statements of a transaction's body waiting to be sent together. */
interface StatementGroup {
  readonly statements: Statement[];
  readonly settle: ((result: StatementResult) => void)[];
  /** How many failures the body had been told of when the group began. */
  readonly formedAfter: number;
}

const writeStatement =
  /^\s*(?:INSERT\s+OR\s+[A-Za-z0-9_]+\s+INTO|INSERT\s+INTO|REPLACE\s+INTO|UPDATE\s+OR\s+[A-Za-z0-9_]+|UPDATE|DELETE\s+FROM)\s+[`"[]?([A-Za-z0-9_]+)/i;

/** The table a write statement names, or undefined for anything else. */
export function writtenTableName(sql: string): string | undefined {
  return writeStatement.exec(sql)?.[1];
}

const readStatement = /^\s*SELECT\b/i;

/** Reads queued one after another, sharing one turn of the queue. */
interface ReadGroup {
  started: boolean;
  /** Members queued before the group's turn came. */
  waiting: (() => void)[];
  /** Members sent and not yet settled. */
  running: number;
  settle: () => void;
}

// How many microtask turns after a body wakes count as the body's own code.
// A body is woken in a task of its own (`inOwnTask`): the microtask queue is
// empty when that task begins, so any code that runs in those turns was
// started by the body. (The database reply itself is no such task: replies to
// other callers can arrive in the same task, and their code is no misuse.)
const bodyScopeTurns = 64;

/** Runs `run` in a task of its own, after the current one and its microtasks. */
const inOwnTask: (run: () => void) => void = (() => {
  if (typeof MessageChannel === 'undefined') return (run) => void setTimeout(run, 0);
  const waiting: (() => void)[] = [];
  const channel = new MessageChannel();
  // In Node (tests) a port keeps the process alive only while a run waits on
  // it: an idle port must not hold the process open, and a waiting run must
  // not be dropped by a process that ends for want of anything else to do.
  const port = channel.port1 as MessagePort & { ref?: () => void; unref?: () => void };
  // One message, one task, one run.
  port.onmessage = () => {
    waiting.shift()?.();
    if (waiting.length === 0) port.unref?.();
  };
  port.unref?.();
  return (run) => {
    waiting.push(run);
    port.ref?.();
    channel.port2.postMessage(null);
  };
})();

interface AdapterCore {
  readonly adapter: DatabaseAdapter;
  /** Calls this adapter's listeners; for changes made elsewhere. */
  notifyListeners(tables: TableSet, rows?: ChangedRows): void;
}

export function createAdapterCore(options: {
  runner: StatementRunner;
  /** "BEGIN IMMEDIATE" on the desktop, "BEGIN" in the browser. */
  beginStatement: string;
  /** Told after the listeners, for every published non-empty set. */
  afterPublish?: (tables: readonly string[]) => void;
  /** Reads queued one after another are sent together (see the rules above). */
  overlapReads?: boolean;
}): AdapterCore {
  const { runner, beginStatement, afterPublish, overlapReads = false } = options;
  const listeners = new Set<ChangeListener>();
  let tail: Promise<unknown> = Promise.resolve();
  let transactionOpen = false;
  let bodyTurnsLeft = 0;
  let bodyClockRunning = false;

  function markBodyRunning(): void {
    bodyTurnsLeft = bodyScopeTurns;
    if (bodyClockRunning) return;
    bodyClockRunning = true;
    const turn = (): void => {
      bodyTurnsLeft -= 1;
      if (bodyTurnsLeft > 0) queueMicrotask(turn);
      else bodyClockRunning = false;
    };
    queueMicrotask(turn);
  }

  function refuseInsideBody(what: string): Promise<never> | undefined {
    if (!transactionOpen || bodyTurnsLeft <= 0) return undefined;
    return Promise.reject(
      new TransactionMisuseError(
        `${what} was called on the database adapter from inside a transaction body; ` +
          'use the transaction handle passed to the body (the adapter waits for the transaction to end)',
      ),
    );
  }

  let queued = 0;
  let idleWaiters: (() => void)[] = [];

  // The group later reads may still join: the last thing queued, not yet settled.
  let openGroup: ReadGroup | undefined;

  function enqueue<T>(operation: () => Promise<T>): Promise<T> {
    openGroup = undefined;
    return enqueueTurn(operation);
  }

  function enqueueTurn<T>(operation: () => Promise<T>): Promise<T> {
    queued += 1;
    const result = tail.then(operation, operation);
    tail = result.catch(() => undefined);
    void tail.then(() => {
      queued -= 1;
      if (queued > 0) return;
      const waiting = idleWaiters;
      idleWaiters = [];
      for (const wake of waiting) wake();
    });
    return result;
  }

  function memberSettled(group: ReadGroup): void {
    group.running -= 1;
    if (group.running > 0) return;
    if (openGroup === group) openGroup = undefined;
    group.settle();
  }

  /** Queues a read into the open group, or into a new one that takes the next turn. */
  function enqueueRead(sql: string, params: readonly SqlValue[]): Promise<DbRow[]> {
    let group = openGroup;
    if (!group) {
      const created: ReadGroup = { started: false, waiting: [], running: 0, settle: () => undefined };
      const settled = new Promise<void>((resolve) => {
        created.settle = resolve;
      });
      void enqueueTurn(() => {
        created.started = true;
        for (const start of created.waiting.splice(0)) start();
        return settled;
      });
      openGroup = group = created;
    }
    const member = group;
    return new Promise<DbRow[]>((resolve, reject) => {
      const start = (): void => {
        member.running += 1;
        let result: Promise<DbRow[]>;
        try {
          result = runner.query(sql, params);
        } catch (error) {
          result = Promise.reject(error);
        }
        result.then(resolve, reject).finally(() => memberSettled(member));
      };
      if (member.started) start();
      else member.waiting.push(start);
    });
  }

  function whenIdle(): Promise<void> {
    return new Promise((resolve) => {
      const check = (): void => {
        if (queued > 0) {
          idleWaiters.push(check);
          return;
        }
        // Still idle after the current task: whoever was about to queue the
        // next statement (in a continuation of this task) has done so.
        setTimeout(() => {
          if (queued === 0) resolve();
          else idleWaiters.push(check);
        }, 0);
      };
      check();
    });
  }

  function notifyListeners(tables: TableSet, rows?: ChangedRows): void {
    for (const listener of [...listeners]) {
      try {
        if (rows === undefined) listener(new Set(tables));
        else listener(new Set(tables), rows);
      } catch (error) {
        reportBackgroundError(error);
      }
    }
  }

  function publish(touched: readonly string[], rows?: ChangedRows): void {
    if (touched.length === 0) return;
    notifyListeners(new Set(touched), rows);
    if (afterPublish) {
      try {
        afterPublish(touched);
      } catch (error) {
        reportBackgroundError(error);
      }
    }
  }

  async function runTransaction<T>(body: (handle: TransactionHandle) => Promise<T> | T): Promise<T> {
    const touched: string[] = [];
    const marked = new Map<string, Set<string>>();
    const touch = (sql: string): void => {
      const table = writtenTableName(sql);
      if (table !== undefined && !touched.includes(table)) touched.push(table);
    };
    await runner.exec(beginStatement, []);
    let ended = false;
    const guard = (): void => {
      if (ended) throw new TransactionMisuseError('a transaction handle was used after its transaction ended');
    };
    // The group later statements join; everything sent settles in `sent`.
    let forming: StatementGroup | undefined;
    let sent: Promise<void> = Promise.resolve();
    // Failures the body has been told of, and the last one.
    let failuresDelivered = 0;
    let lastFailure: StatementResult | undefined;
    const sendGroup = async (group: StatementGroup): Promise<void> => {
      let results: StatementResult[];
      if (group.formedAfter < failuresDelivered) {
        // Queued before the body heard of a failure: never sent.
        results = group.statements.map(() => lastFailure!);
      } else {
        try {
          results = await (runner.runAll ? runner.runAll(group.statements) : runOneByOne(runner, group.statements));
        } catch (error) {
          results = group.statements.map(() => ({ ok: false, error }));
        }
      }
      // The whole group's results reach the body in one task of its own.
      await new Promise<void>((resolve) => inOwnTask(resolve));
      const failed = results.find((result) => !result.ok);
      if (failed) {
        lastFailure = failed;
        failuresDelivered += 1;
      }
      if (!ended) markBodyRunning();
      group.settle.forEach((settle, n) => settle(results[n]!));
    };
    const submit = (statement: Statement): Promise<DbRow[]> => {
      if (!forming) {
        const group: StatementGroup = { statements: [], settle: [], formedAfter: failuresDelivered };
        forming = group;
        // Sent once this turn has ended and everything sent before has settled.
        sent = sent.then(
          () =>
            new Promise<void>((resolve) =>
              queueMicrotask(() => {
                if (forming === group) forming = undefined;
                void sendGroup(group).then(resolve, resolve);
              }),
            ),
        );
      }
      const group = forming;
      return new Promise<DbRow[]>((resolve, reject) => {
        group.statements.push(statement);
        group.settle.push((result) => (result.ok ? resolve(result.rows) : reject(result.error)));
      });
    };
    const handle: TransactionHandle = {
      query: async (sql, params = []) => {
        guard();
        return submit({ sql, params, isExec: false });
      },
      exec: async (sql, params = []) => {
        guard();
        touch(sql);
        await submit({ sql, params, isExec: true });
      },
      markRows: (table, ids) => {
        guard();
        let named = marked.get(table);
        if (!named) marked.set(table, (named = new Set()));
        for (const id of ids) named.add(id);
      },
    };
    transactionOpen = true;
    let value: T;
    try {
      await new Promise<void>((resolve) => inOwnTask(resolve));
      markBodyRunning();
      value = await body(handle);
      ended = true;
      transactionOpen = false;
      await sent;
      await runner.exec('COMMIT', []);
    } catch (failure) {
      ended = true;
      transactionOpen = false;
      bodyTurnsLeft = 0;
      await sent;
      await runner.exec('ROLLBACK', []);
      throw failure;
    } finally {
      ended = true;
      transactionOpen = false;
      bodyTurnsLeft = 0;
    }
    // Named rows count only for tables the transaction wrote.
    const rows = new Map([...marked].filter(([table, ids]) => touched.includes(table) && ids.size > 0));
    publish(touched, rows.size > 0 ? rows : undefined);
    return value;
  }

  const adapter: DatabaseAdapter = {
    query(sql, params = []) {
      const refused = refuseInsideBody('query');
      if (refused) return refused;
      if (overlapReads && readStatement.test(sql)) return enqueueRead(sql, [...params]);
      return enqueue(() => runner.query(sql, [...params]));
    },
    exec(sql, params = []) {
      return (
        refuseInsideBody('exec') ??
        enqueue(async () => {
          const table = writtenTableName(sql);
          await runner.exec(sql, [...params]);
          if (table !== undefined) publish([table]);
        })
      );
    },
    transaction(body) {
      return refuseInsideBody('transaction') ?? enqueue(() => runTransaction(body));
    },
    onChange(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    whenIdle,
  };

  return { adapter, notifyListeners };
}
