// Live queries: values that load again whenever a write (in this window or,
// on the desktop, in any other) touches one of the tables they watch.
//
// Every notification about a watched table starts a new load; loads may
// overlap, and only the most recently started load of the current subscription
// delivers its value. A new subscription (other adapter or key) keeps showing
// the previous value until its own first load arrives. A load that fails
// leaves the value as it was; the next notification tries again.
import { useEffect, useRef, useState } from 'react';
import type { ChangedRows, DatabaseAdapter, DbRow, SqlValue } from './adapter';
import { eventFromRow, taskFromRow, type Event, type Task } from './records';
import { placeholders, recordColumnsSql } from './catalogue';
import { reportBackgroundError, errorText, warnOncePerKey } from '../platform/errors';

import { useDatabase } from './database-context';

export { DatabaseProvider, useDatabase, useIsDatabaseOpen } from './database-context';

/** Runs a function once the adapter has no write waiting (or after this task, for an adapter that cannot tell). */
function whenDatabaseIdle(db: DatabaseAdapter, run: () => void): void {
  if (db.whenIdle) void db.whenIdle().then(run);
  else setTimeout(run, 0);
}

/**
 * One subscription of a live query, without React: loads at once and again
 * after every change to a watched table; `deliver` gets only the value of a
 * load that started after the newest change it was told of.
 *
 * At most one load is in flight. Changes heard while one is in flight, or
 * while a load waits for its turn, ask for one more load, which starts when
 * the current one has settled: loads whose value would be dropped anyway are
 * never started, so a burst of writes costs one read, not one per write. A
 * waiting load starts once the adapter has had nothing queued for a whole
 * task, so the writer's own follow-up statements (its push of the outbox, a
 * catch-up's next page) reach the database first: during a catch-up, lists
 * load at most once per applied page, and only where the engine waits for
 * the network.
 *
 * Each load after the first is told which rows of the watched tables changed
 * since the previous load began (`since`), when every change heard named its
 * rows; otherwise, and after a load that failed, `since` is undefined and the
 * load reads everything again.
 * Returns the function that ends the subscription.
 */
/** The most changed rows a load is told of; more, and it reads everything again. */
export const mostNamedRows = 500;

export function subscribeLiveQuery<T>(options: {
  db: DatabaseAdapter;
  current: () => { tables: readonly string[]; load: (db: DatabaseAdapter, since?: ChangedRows) => Promise<T> };
  deliver: (value: T) => void;
}): () => void {
  const { db, current, deliver } = options;
  let alive = true;
  let loading = false;
  let wanted = false;
  let waiting = false;
  // Rows changed since the last load began; undefined when some change did not name them.
  let changed: Map<string, Set<string>> | undefined;
  const run = (): void => {
    waiting = false;
    if (!alive || loading) return;
    wanted = false;
    loading = true;
    const since = changed;
    changed = new Map();
    let result: Promise<T>;
    try {
      result = current().load(db, since);
    } catch (error) {
      result = Promise.reject(error);
    }
    result
      .then(
        (value) => {
          // A change heard meanwhile makes this value stale: the next load delivers.
          if (alive && !wanted) deliver(value);
        },
        (error: unknown) => {
          // What the failed load had read is unknown: the next one reads everything.
          changed = undefined;
          if (alive) reportBackgroundError(error);
        },
      )
      .finally(() => {
        loading = false;
        if (alive && wanted) schedule();
      });
  };
  const schedule = (): void => {
    wanted = true;
    if (loading || waiting) return;
    waiting = true;
    whenDatabaseIdle(db, run);
  };
  run();
  const stopListening = db.onChange((tables, rows) => {
    const watched = current().tables.filter((table) => tables.has(table));
    if (watched.length === 0) return;
    for (const table of watched) {
      const ids = rows?.get(table);
      if (ids === undefined) changed = undefined;
      if (changed === undefined) continue;
      let known = changed.get(table);
      if (!known) changed.set(table, (known = new Set()));
      for (const id of ids!) known.add(id);
      // Past this many rows a whole read costs no more, and a list of ids could outgrow a statement.
      if (known.size > mostNamedRows) changed = undefined;
    }
    schedule();
  });
  return () => {
    alive = false;
    stopListening();
  };
}

export function useLiveQuery<T>(options: {
  tables: readonly string[];
  key: unknown;
  /** `since`: the rows changed since the previous load began, when known (`subscribeLiveQuery`). */
  load: (db: DatabaseAdapter, since?: ChangedRows) => Promise<T>;
}): T | undefined {
  const db = useDatabase();
  const [value, setValue] = useState<{ value: T } | undefined>(undefined);
  const latest = useRef({ tables: options.tables, load: options.load });
  useEffect(() => {
    latest.current = { tables: options.tables, load: options.load };
  });
  useEffect(
    () => subscribeLiveQuery({ db, current: () => latest.current, deliver: (v) => setValue({ value: v }) }),
    // The subscription follows the adapter and the key only; tables and load
    // are read through the reference at each run.
    [db, options.key],
  );
  return value?.value;
}

// A row that cannot be read is left out of its list and reported once, so one
// bad synced row never takes a whole list down.
const warnRowOnce = warnOncePerKey();

function reportSkippedRow(table: string, row: DbRow, error: unknown): void {
  const id = typeof row.id === 'string' ? row.id : '?';
  warnRowOnce(`${table}:${id}`, `skipped ${table} row ${id}: ${errorText(error)}`);
}

/** Maps rows to records, leaving out rows that map to nothing or cannot be read. */
export function recordsFromRows<R>(table: string, rows: readonly DbRow[], toEntity: (row: DbRow) => R | undefined): R[] {
  const records: R[] = [];
  for (const row of rows) {
    try {
      const record = toEntity(row);
      if (record !== undefined) records.push(record);
    } catch (error) {
      reportSkippedRow(table, row, error);
    }
  }
  return records;
}

// Whole-table lists are shared: every subscriber of a table on one adapter
// hears the same single load per change, and each row is turned into its
// record once per version of the row (a row whose values did not change keeps
// its record, so rows drawn from it need not render again).

/** Whether two rows hold the same columns with the same values. */
export function sameRow(a: DbRow, b: DbRow): boolean {
  let count = 0;
  for (const key in a) {
    if (a[key] !== b[key]) return false;
    count += 1;
  }
  for (const key in b) {
    void key;
    count -= 1;
  }
  return count === 0;
}

/**
 * Records of a list read again and again: each row is turned into its record
 * once per version of its values, so a list read again after a change to one
 * row maps that row alone, and the records of the others stay the same
 * objects (rows drawn from them need not render again).
 */
export class RecordMemo<R> {
  private rows: readonly DbRow[] | undefined;
  private list: R[] = [];
  private byId = new Map<unknown, { row: DbRow; record: R | undefined }>();

  constructor(
    private readonly table: string,
    private readonly toEntity: (row: DbRow) => R | undefined,
  ) {}

  /** The records of `rows`, leaving out rows that map to nothing or cannot be read. */
  records(rows: readonly DbRow[]): R[] {
    if (this.rows === rows) return this.list;
    const byId = new Map<unknown, { row: DbRow; record: R | undefined }>();
    const records: R[] = [];
    for (const row of rows) {
      const known = this.byId.get(row.id);
      let entry: { row: DbRow; record: R | undefined };
      if (known !== undefined && sameRow(known.row, row)) entry = known;
      else {
        let record: R | undefined;
        try {
          record = this.toEntity(row);
        } catch (error) {
          reportSkippedRow(this.table, row, error);
        }
        entry = { row, record };
      }
      byId.set(row.id, entry);
      if (entry.record !== undefined) records.push(entry.record);
    }
    this.rows = rows;
    this.list = records;
    this.byId = byId;
    return records;
  }
}

/** The shared, live contents of one table on one adapter. */
class TableSource {
  private rows: readonly DbRow[] | undefined;
  private readonly listeners = new Set<(rows: readonly DbRow[]) => void>();
  private stop: (() => void) | undefined;
  private readonly memos = new WeakMap<object, RecordMemo<unknown>>();

  constructor(
    private readonly db: DatabaseAdapter,
    readonly table: string,
    private readonly onIdle: () => void,
  ) {}

  /** Hears the current rows now (when loaded) and after every later load; returns the unsubscribe. */
  subscribe(listener: (rows: readonly DbRow[]) => void): () => void {
    this.listeners.add(listener);
    if (this.stop === undefined) {
      this.stop = subscribeLiveQuery({
        db: this.db,
        current: () => ({
          tables: [this.table],
          load: (db) => db.query(`SELECT ${recordColumnsSql(this.table)} FROM ${this.table}`),
        }),
        deliver: (rows) => {
          this.rows = rows;
          for (const hear of [...this.listeners]) hear(rows);
        },
      });
    } else if (this.rows !== undefined) {
      listener(this.rows);
    }
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size > 0) return;
      this.stop?.();
      this.stop = undefined;
      this.rows = undefined;
      this.onIdle();
    };
  }

  /** The records of `rows` through `toEntity`, each row mapped once per version of its values. */
  records<R>(rows: readonly DbRow[], toEntity: (row: DbRow) => R | undefined): R[] {
    let memo = this.memos.get(toEntity) as RecordMemo<R> | undefined;
    if (!memo) this.memos.set(toEntity, (memo = new RecordMemo(this.table, toEntity)));
    return memo.records(rows);
  }
}

const tableSources = new WeakMap<DatabaseAdapter, Map<string, TableSource>>();

/** The shared source of `table` on `db`, made on first use and dropped when its last subscriber leaves. */
function tableSource(db: DatabaseAdapter, table: string): TableSource {
  let sources = tableSources.get(db);
  if (!sources) tableSources.set(db, (sources = new Map()));
  let source = sources.get(table);
  if (!source) {
    const made: TableSource = new TableSource(db, table, () => {
      if (sources!.get(table) === made) sources!.delete(table);
    });
    sources.set(table, made);
    source = made;
  }
  return source;
}

/**
 * Every row of `table` as records (trashed ones included; callers filter on
 * `deletedAt`), in the database's order, or undefined before the first load.
 * While `enabled` is false the table is neither read nor watched (undefined).
 */
export function useTableRows<R>(table: string, toEntity: (row: DbRow) => R | undefined, enabled = true): R[] | undefined {
  const db = useDatabase();
  const [value, setValue] = useState<{ records: R[] } | undefined>(undefined);
  const latest = useRef(toEntity);
  useEffect(() => {
    latest.current = toEntity;
  });
  useEffect(() => {
    if (!enabled) return;
    const source = tableSource(db, table);
    const stop = source.subscribe((rows) => {
      const records = source.records(rows, latest.current);
      setValue((previous) => (previous?.records === records ? previous : { records }));
    });
    return () => {
      stop();
      setValue(undefined);
    };
  }, [db, table, enabled]);
  return enabled ? value?.records : undefined;
}

export function useEvents(enabled = true): Event[] | undefined {
  return useTableRows('events', eventFromRow, enabled);
}

export function useTasks(enabled = true): Task[] | undefined {
  return useTableRows('tasks', taskFromRow, enabled);
}

/**
 * The tasks that `where` (an SQL condition on the tasks table, with `params`)
 * selects, as records in stored order; undefined before the first load. When
 * the condition changes, the last one's tasks are kept until the new ones
 * load, so `where` should pick a superset that the caller narrows itself.
 */
export function useTasksWhere(where: string, params: readonly SqlValue[]): Task[] | undefined {
  return useRecordsWhere('tasks', taskFromRow, where, params);
}

/**
 * The events that `where` selects, as `useTasksWhere` reads tasks (trashed
 * ones included where `where` picks them). A `memo` that outlives the page
 * keeps its records for the next time it opens: only the rows that changed
 * meanwhile are mapped again, and the others keep their records.
 */
export function useEventsWhere(where: string, params: readonly SqlValue[], memo?: RecordMemo<Event>): Event[] | undefined {
  return useRecordsWhere('events', eventFromRow, where, params, memo);
}

/**
 * `rows` (in stored order, each with its `rowid`) with the rows of `changed`
 * replaced by `fresh`, those of them still selected, in stored order.
 */
export function withChangedRows(rows: readonly DbRow[], changed: ReadonlySet<string>, fresh: readonly DbRow[]): DbRow[] {
  const kept = rows.filter((row) => !changed.has(row.id as string));
  if (fresh.length === 0) return kept;
  return [...kept, ...fresh].sort((a, b) => (a.rowid as number) - (b.rowid as number));
}

/**
 * `last` (rows of `table` in stored order, each with its `rowid`) after a
 * change to the rows named in `changed`: those read again (`columns` of the
 * ones `where` with its `params` still selects), the others kept. `last`
 * itself when none changed, so that what was worked out from it stays.
 */
export async function rowsAfterChange(
  db: DatabaseAdapter,
  input: {
    table: 'tasks' | 'events';
    last: readonly DbRow[];
    changed: ReadonlySet<string>;
    columns: string;
    where: string;
    params: readonly SqlValue[];
  },
): Promise<readonly DbRow[]> {
  const ids = [...input.changed];
  if (ids.length === 0) return input.last;
  const fresh = await db.query(
    `SELECT rowid, ${input.columns} FROM ${input.table} WHERE id IN (${placeholders(ids.length)}) AND (${input.where})`,
    [...ids, ...input.params],
  );
  return withChangedRows(input.last, input.changed, fresh);
}

function useRecordsWhere<R>(
  table: 'tasks' | 'events',
  toEntity: (row: DbRow) => R | undefined,
  where: string,
  params: readonly SqlValue[],
  shared?: RecordMemo<R>,
): R[] | undefined {
  // A change reads every selected row again, or only the changed ones where
  // the write named them; rows that did not change keep their records.
  const memo = useRef<RecordMemo<R> | undefined>(shared);
  // The rows the newest load read, for the next one to start from (`stamp` orders loads by their start).
  const last = useRef<{ stamp: number; key: string; rows: readonly DbRow[] } | undefined>(undefined);
  const stamps = useRef(0);
  const key = `${where}|${JSON.stringify(params)}`;
  return useLiveQuery({
    tables: [table],
    key,
    load: async (db, since) => {
      const stamp = ++stamps.current;
      const base = since !== undefined && last.current?.key === key ? last.current : undefined;
      let rows: readonly DbRow[];
      if (base) {
        const changed = since!.get(table) ?? new Set<string>();
        rows = await rowsAfterChange(db, { table, last: base.rows, changed, columns: recordColumnsSql(table), where, params });
      } else {
        rows = await db.query(`SELECT rowid, ${recordColumnsSql(table)} FROM ${table} WHERE ${where} ORDER BY rowid`, params);
      }
      if (last.current === undefined || last.current.stamp < stamp) last.current = { stamp, key, rows };
      memo.current ??= new RecordMemo(table, toEntity);
      return memo.current.records(rows);
    },
  });
}

/** The task of `id` as stored (trashed or not), null when there is none, undefined while loading. */
export function useTask(id: string | undefined): Task | null | undefined {
  const found = useLiveQuery({
    tables: ['tasks'],
    key: id,
    load: async (db) =>
      id === undefined
        ? undefined
        : { id, task: recordsFromRows('tasks', await db.query('SELECT * FROM tasks WHERE id = ?', [id]), taskFromRow)[0] ?? null },
  });
  return id !== undefined && found?.id === id ? found.task : undefined;
}
