// Live queries: values that load again whenever a write (in this window or,
// on the desktop, in any other) touches one of the tables they watch.
//
// Every notification about a watched table starts a new load; loads may
// overlap, and only the most recently started load of the current subscription
// delivers its value. A new subscription (other adapter or key) keeps showing
// the previous value until its own first load arrives. A load that fails
// leaves the value as it was; the next notification tries again.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import type { SyncEngine } from '../sync/engine';
import { reasonOf, warnOncePerKey } from '../time/problems';
import { reportBackgroundError, type DatabaseAdapter, type DbRow } from './adapter';
import { eventFromRow, taskFromRow, type Event, type Task } from './records';

export interface Services {
  readonly db: DatabaseAdapter;
  readonly sync: SyncEngine;
}

const DatabaseContext = createContext<DatabaseAdapter | null>(null);
const ServicesContext = createContext<Services | null>(null);

/** The window's database; `null` while it is still opening (the pages that need none are shown meanwhile). */
export function DatabaseProvider(props: { db: DatabaseAdapter | null; children?: ReactNode }): ReactNode {
  return <DatabaseContext.Provider value={props.db}>{props.children}</DatabaseContext.Provider>;
}

/** Whether the window's database is open and up to date. */
export function useIsDatabaseOpen(): boolean {
  return useContext(DatabaseContext) !== null;
}

export function useDatabase(): DatabaseAdapter {
  const db = useContext(DatabaseContext);
  if (!db) throw new Error('DatabaseProvider is missing');
  return db;
}

export function ServicesProvider(props: { services: Services; children?: ReactNode }): ReactNode {
  return <ServicesContext.Provider value={props.services}>{props.children}</ServicesContext.Provider>;
}

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('ServicesProvider is missing');
  return services;
}

/**
 * One subscription of a live query, without React: loads at once and again on
 * every change to a watched table; `deliver` gets only the newest load's value.
 * Returns the function that ends the subscription.
 */
export function subscribeLiveQuery<T>(options: {
  db: DatabaseAdapter;
  current: () => { tables: readonly string[]; load: (db: DatabaseAdapter) => Promise<T> };
  deliver: (value: T) => void;
}): () => void {
  const { db, current, deliver } = options;
  let alive = true;
  let runs = 0;
  const run = (): void => {
    const mine = ++runs;
    let loading: Promise<T>;
    try {
      loading = current().load(db);
    } catch (error) {
      loading = Promise.reject(error);
    }
    loading.then(
      (value) => {
        if (alive && runs === mine) deliver(value);
      },
      (error: unknown) => {
        if (alive) reportBackgroundError(error);
      },
    );
  };
  run();
  const stopListening = db.onChange((tables) => {
    if (current().tables.some((table) => tables.has(table))) run();
  });
  return () => {
    alive = false;
    stopListening();
  };
}

export function useLiveQuery<T>(options: {
  tables: readonly string[];
  key: unknown;
  load: (db: DatabaseAdapter) => Promise<T>;
}): T | undefined {
  const { db } = useServices();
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
  warnRowOnce(`${table}:${id}`, `skipped ${table} row ${id}: ${reasonOf(error)}`);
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

export function useTableRows<R>(table: string, toEntity: (row: DbRow) => R | undefined): R[] | undefined {
  return useLiveQuery({
    tables: [table],
    key: table,
    load: async (db) => recordsFromRows(table, await db.query(`SELECT * FROM ${table}`), toEntity),
  });
}

export function useEvents(): Event[] | undefined {
  return useTableRows('events', eventFromRow);
}

export function useTasks(): Task[] | undefined {
  return useTableRows('tasks', taskFromRow);
}
