import Database from 'better-sqlite3';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter } from './adapter';
import { syncedTables } from '@quillory/protocol';
import { getTableSpec } from './catalogue';
import { openDesktopDatabase } from './desktop-adapter';
import { latestSchemaVersion, migrations, NewerDatabaseError, runMigrations } from './schema';
import { createTestHost, type TestHost } from './testing/test-host';
import { tempDatabaseFile } from './testing/temp-database';

let file: string;
let cleanup: () => void;
let host: TestHost;
let db: DatabaseAdapter;

beforeEach(async () => {
  ({ file, cleanup } = tempDatabaseFile());
  host = createTestHost({ file, label: 'main' });
  db = await openDesktopDatabase(host);
});
afterEach(() => cleanup());

async function version(): Promise<unknown> {
  return (await db.query('PRAGMA user_version'))[0]!.user_version;
}

async function objects(): Promise<{ type: string; name: string }[]> {
  return (await db.query("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name")) as {
    type: string;
    name: string;
  }[];
}

describe('runMigrations', () => {
  it('brings an empty file to the latest version with every table and index, telling nobody', async () => {
    const heard = vi.fn();
    db.onChange(heard);
    await runMigrations(db);
    expect(await version()).toBe(4);
    const all = await objects();
    expect(all.filter((o) => o.type === 'table').map((o) => o.name)).toEqual([
      'areas',
      'events',
      'links',
      'note_updates',
      'notes',
      'outbox',
      'sync_state',
      'tasks',
    ]);
    expect(all.filter((o) => o.type === 'index')).toHaveLength(13);
    expect(migrations.map((m) => m.length)).toEqual([17, 2, 1, 1]);
    const execs = host.calls.filter((c) => c.command === 'db_exec').map((c) => c.args!.sql as string);
    expect(execs.filter((s) => s.startsWith('PRAGMA user_version ='))).toEqual([
      'PRAGMA user_version = 1',
      'PRAGMA user_version = 2',
      'PRAGMA user_version = 3',
      'PRAGMA user_version = 4',
    ]);
    expect(heard).not.toHaveBeenCalled();
  });

  it('adds only the later migrations to a version 1 file', async () => {
    for (const statement of migrations[0]!) await db.exec(statement);
    await db.exec('PRAGMA user_version = 1');
    await db.exec("INSERT INTO tasks (id, created_at, title) VALUES ('t1', 1, 'kept')");
    await runMigrations(db);
    expect(await version()).toBe(4);
    expect(await db.query('SELECT title FROM tasks')).toEqual([{ title: 'kept' }]);
    expect((await objects()).map((o) => o.name)).toEqual(
      expect.arrayContaining(['note_updates_note_id', 'tasks_state_area', 'tasks_due_at']),
    );
  });

  it('passes a current file with one read and no write lock', async () => {
    await runMigrations(db);
    const before = host.calls.length;
    await runMigrations(db);
    expect(host.calls.slice(before).map((c) => c.args?.sql)).toEqual(['PRAGMA user_version']);
  });

  it('refuses a file from a newer build with a clear message and leaves it untouched', async () => {
    await db.exec('CREATE TABLE future (a)');
    await db.exec('PRAGMA user_version = 7');
    const before = await objects();
    const failure = await runMigrations(db).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(NewerDatabaseError);
    expect((failure as Error).message).toMatch(/newer version of Quillory .*schema version 7.*knows up to 4/);
    expect(await version()).toBe(7);
    expect(await objects()).toEqual(before);
  });

  it('leaves a new file at version 0 with no tables when a statement fails', async () => {
    host.intercept = (command, args) =>
      command === 'db_exec' && String(args?.sql).includes('`note_updates` (') ? { error: 'disk I/O error' } : undefined;
    await expect(runMigrations(db)).rejects.toThrow('disk I/O error');
    host.intercept = undefined;
    expect(await version()).toBe(0);
    expect(await objects()).toEqual([]);
  });

  it('lets two windows that start together migrate one after the other', async () => {
    const second = await openDesktopDatabase(createTestHost({ file, label: 'quick-add' }));
    await Promise.all([runMigrations(db), runMigrations(second)]);
    expect(await version()).toBe(latestSchemaVersion);
  });
});

describe('catalogue and schema agree', () => {
  it('describes the columns the migrations create, in order, with their defaults', async () => {
    await runMigrations(db);
    const raw = new Database(file, { readonly: true });
    try {
      for (const table of syncedTables) {
        const info = raw.prepare(`PRAGMA table_info(${table})`).all() as {
          name: string;
          type: string;
          notnull: number;
          dflt_value: string | null;
        }[];
        const spec = getTableSpec(table);
        expect(spec.storedColumns).toEqual(info.map((c) => c.name));
        for (const column of spec.columns) {
          const declared = info.find((c) => c.name === column.name)!;
          expect(column.isNullable, `${table}.${column.name}`).toBe(declared.notnull === 0);
          expect(column.kind === 'integer' ? 'integer' : 'text').toBe(declared.type.toLowerCase());
          const declaredDefault =
            declared.dflt_value === null
              ? null
              : declared.dflt_value.startsWith("'")
                ? declared.dflt_value.slice(1, -1)
                : Number(declared.dflt_value);
          expect(column.defaultValue, `${table}.${column.name}`).toEqual(declaredDefault);
        }
      }
    } finally {
      raw.close();
    }
  });
});
