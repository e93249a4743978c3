// A database adapter straight over better-sqlite3 (no bridge in between), for
// benchmarks: the adapter's own queue and transactions, SQLite's own speed.
import Database from 'better-sqlite3';
import { createAdapterCore, type DatabaseAdapter, type SqlValue } from '../../../app/data/adapter';
import { runMigrations } from '../../../app/data/schema';

function bind(params: readonly SqlValue[]): unknown[] {
  return params.map((p) => (typeof p === 'boolean' ? (p ? 1 : 0) : p instanceof Uint8Array && !Buffer.isBuffer(p) ? Buffer.from(p) : p));
}

export async function openSqliteAdapter(file: string): Promise<{ adapter: DatabaseAdapter; raw: Database.Database }> {
  const raw = new Database(file);
  raw.pragma('journal_mode = WAL');
  raw.pragma('synchronous = NORMAL');
  const cache = new Map<string, Database.Statement>();
  const prepare = (sql: string) => {
    let statement = cache.get(sql);
    if (!statement) cache.set(sql, (statement = raw.prepare(sql)));
    return statement;
  };
  const core = createAdapterCore({
    runner: {
      async query(sql, params) {
        const statement = prepare(sql);
        if (!statement.reader) {
          statement.run(...bind(params));
          return [];
        }
        return statement.all(...bind(params)) as Record<string, unknown>[];
      },
      async exec(sql, params) {
        const statement = prepare(sql);
        if (statement.reader) statement.all(...bind(params));
        else statement.run(...bind(params));
      },
    },
    beginStatement: 'BEGIN IMMEDIATE',
  });
  await runMigrations(core.adapter);
  return { adapter: core.adapter, raw };
}
