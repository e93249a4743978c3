// Stand-ins for a window's services in component tests: an in-memory
// database that answers plain SELECTs of one table (fake-select.ts) and
// tells its live queries of changes, and a sync engine whose writes land in
// that database and whose status the test sets.
import type { ReactNode } from 'react';
import * as Y from 'yjs';
import type { ChangeListener, DatabaseAdapter, DbRow } from '../../data/adapter';
import type { SyncEngine, SyncEngineStatus } from '../engine';
import type { RowWrite } from '../local-write';
import type { NoteHandle } from '../notes';
import { ServicesProvider } from '../services';
import { fakeSelect } from './fake-select';

export interface FakeDatabase extends DatabaseAdapter {
  rows(table: string): DbRow[];
  /** Replaces or adds rows by id and notifies the live queries of the table. */
  put(table: string, rows: readonly DbRow[]): void;
}

export function createFakeDatabase(
  initial: Record<string, readonly DbRow[]> = {},
  /** Answers further statements: rows, or undefined for those it does not know either. */
  answer: (sql: string) => DbRow[] | undefined = () => undefined,
): FakeDatabase {
  const tables = new Map<string, DbRow[]>(Object.entries(initial).map(([name, rows]) => [name, [...rows]]));
  const listeners = new Set<ChangeListener>();
  const db: FakeDatabase = {
    async query(sql, params) {
      // A test's own answers come first, then what the tables can answer.
      const rows = answer(sql) ?? fakeSelect(tables, sql, params);
      if (rows === undefined) throw new Error(`the fake database cannot answer: ${sql}`);
      return rows;
    },
    async exec() {},
    async transaction(body) {
      return body(db);
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    rows: (table) => tables.get(table) ?? [],
    put(table, rows) {
      const list = tables.get(table) ?? [];
      for (const row of rows) {
        const at = list.findIndex((existing) => existing.id === row.id);
        if (at >= 0) list[at] = { ...row };
        else list.push({ ...row });
      }
      tables.set(table, list);
      for (const listener of [...listeners]) listener(new Set([table]));
    },
  };
  return db;
}

export interface FakeEngine extends SyncEngine {
  writes: RowWrite[][];
  setStatus(status: SyncEngineStatus): void;
  /** Opens resolve when the test calls the returned function. */
  openNote: SyncEngine['openNote'];
}

export function createFakeEngine(
  db: FakeDatabase,
  options: { status?: SyncEngineStatus; openNote?: (noteId: string) => Promise<NoteHandle> } = {},
): FakeEngine {
  let status: SyncEngineStatus = options.status ?? 'idle';
  const listeners = new Set<(status: SyncEngineStatus) => void>();
  const engine: FakeEngine = {
    writes: [],
    async start() {},
    async stop() {},
    async write(writes) {
      engine.writes.push([...writes]);
      const byTable = new Map<string, DbRow[]>();
      for (const { table, row, edit } of writes) {
        const stored = db.rows(table).find((candidate) => candidate.id === row.id);
        if (edit && !stored) throw new Error(`no ${table} row ${String(row.id)} to change`);
        const written = edit && stored ? edit(stored as Parameters<typeof edit>[0]).row : row;
        byTable.set(table, [...(byTable.get(table) ?? []), written as DbRow]);
      }
      for (const [table, rows] of byTable) db.put(table, rows);
      return [];
    },
    // An empty document for every note a page opens, unless the test says otherwise.
    openNote: options.openNote ?? (async () => ({ doc: new Y.Doc(), release() {}, written: async () => {} })),
    status: () => status,
    onStatus(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async settled() {},
    setStatus(next) {
      status = next;
      for (const listener of [...listeners]) listener(next);
    },
  };
  return engine;
}

export function FakeServices(props: { db: FakeDatabase; engine: FakeEngine; children?: ReactNode }): ReactNode {
  return <ServicesProvider services={{ db: props.db, sync: props.engine }}>{props.children}</ServicesProvider>;
}
