// Stand-ins for a window's services in component tests: a database in
// memory with the planner's schema, which runs every statement through the
// desktop bridge's own statement runner (better-sqlite3, so SQLite answers,
// not a copy of its rules) and tells its live queries of changes, and a sync
// engine whose writes land in that database and whose status the test sets.
// Everything answers within the task, so a test that fakes the timers keeps
// control of them.
import Database from 'better-sqlite3';
import type { ReactNode } from 'react';
import * as Y from 'yjs';
import { DatabaseError, writtenTableName, type ChangeListener, type DatabaseAdapter, type DbRow, type SqlValue } from '../../data/adapter';
import { base64FromBytes, decodeRow } from '../../data/desktop-adapter';
import { migrations } from '../../data/schema';
import { errorText } from '../../platform/errors';
import { runStatement, type JsonValue } from '../../data/testing/statement-runner';
import type { SyncEngine, SyncEngineStatus } from '../engine';
import type { RowWrite } from '../local-write';
import type { NoteHandle } from '../notes';
import { ServicesProvider } from '../services';

export interface FakeDatabase extends DatabaseAdapter {
  /** The table's rows, in the order they were first stored. */
  rows(table: string): DbRow[];
  /**
   * Replaces or adds rows by id and notifies the live queries of the table,
   * unless told not to (a write whose change notice has not arrived yet).
   */
  put(table: string, rows: readonly DbRow[], options?: { notify: boolean }): void;
}

const bridgeValue = (value: SqlValue): JsonValue => (value instanceof Uint8Array ? { $blob: base64FromBytes(value) } : value);

export function createFakeDatabase(initial: Record<string, readonly DbRow[]> = {}): FakeDatabase {
  const sqlite = new Database(':memory:');
  for (const [index, statements] of migrations.entries()) {
    for (const statement of statements) sqlite.exec(statement);
    sqlite.pragma(`user_version = ${index + 1}`);
  }
  const listeners = new Set<ChangeListener>();
  // Failures reach the page as the adapters report them.
  const run = (sql: string, params: readonly SqlValue[] = []): DbRow[] => {
    try {
      return runStatement(sqlite, sql, params.map(bridgeValue)).map(decodeRow);
    } catch (failure) {
      throw new DatabaseError(errorText(failure));
    }
  };
  const changed = (tables: ReadonlySet<string>): void => {
    for (const listener of [...listeners]) listener(tables);
  };
  const store = (table: string, rows: readonly DbRow[]): void => {
    for (const row of rows) {
      const columns = Object.keys(row);
      const names = columns.map((column) => `"${column}"`);
      const updates = names.filter((name) => name !== '"id"').map((name) => `${name} = excluded.${name}`);
      // An upsert keeps a replaced row in its place, where a REPLACE would move it to the end.
      run(
        `INSERT INTO "${table}" (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})` +
          (updates.length > 0 ? ` ON CONFLICT ("id") DO UPDATE SET ${updates.join(', ')}` : ' ON CONFLICT ("id") DO NOTHING'),
        columns.map((column) => row[column] as SqlValue),
      );
    }
  };
  for (const [table, rows] of Object.entries(initial)) store(table, rows);

  const handle = {
    async query(sql: string, params?: readonly SqlValue[]) {
      return run(sql, params);
    },
    async exec(sql: string, params?: readonly SqlValue[]) {
      run(sql, params);
    },
  };
  const db: FakeDatabase = {
    async query(sql, params) {
      return run(sql, params);
    },
    async exec(sql, params) {
      run(sql, params);
      const table = writtenTableName(sql);
      if (table !== undefined) changed(new Set([table]));
    },
    async transaction(body) {
      const written = new Set<string>();
      run('BEGIN IMMEDIATE');
      try {
        const result = await body({
          query: handle.query,
          async exec(sql, params) {
            await handle.exec(sql, params);
            const table = writtenTableName(sql);
            if (table !== undefined) written.add(table);
          },
        });
        run('COMMIT');
        if (written.size > 0) changed(written);
        return result;
      } catch (error) {
        if (sqlite.inTransaction) run('ROLLBACK');
        throw error;
      }
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    rows: (table) => run(`SELECT * FROM "${table}" ORDER BY rowid`),
    put(table, rows, options = { notify: true }) {
      store(table, rows);
      if (options.notify) changed(new Set([table]));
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
