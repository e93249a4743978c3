// The wipe against the schema the migrations actually build: every table in
// it, whatever its name, holds a row before and none after.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openSqliteAdapter } from '../sync/testing/sqlite-adapter';
import { ONBOARDED_KEY, wipeLocalData } from './wipe';
import { webStorage } from './web-storage';

const dirs: string[] = [];
afterEach(() => {
  for (const dir of dirs.splice(0)) rmSync(dir, { recursive: true, force: true });
});

interface Column {
  name: string;
  type: string;
  notnull: number;
  dflt_value: unknown;
  pk: number;
}

/** A value of the column's declared type for columns that need one. */
function sample(column: Column, n: number): unknown {
  const type = column.type.toLowerCase();
  if (type.includes('int')) return n;
  if (type.includes('blob')) return Buffer.from([n]);
  if (type.includes('real')) return n + 0.5;
  return `${column.name}-${n}`;
}

describe('wipeLocalData', () => {
  it('leaves every table of the migrated schema empty and forgets onboarding', async () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'quillory-wipe-'));
    dirs.push(dir);
    const { adapter, raw } = await openSqliteAdapter(path.join(dir, 'quillory.sqlite3'));
    try {
      const tables = (raw.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'").all() as { name: string }[]).map(
        (t) => t.name,
      );
      expect(tables).toContain('note_updates');
      const count = (table: string) => (raw.prepare(`SELECT COUNT(*) AS n FROM "${table}"`).get() as { n: number }).n;
      for (const table of tables) {
        const columns = (raw.prepare(`PRAGMA table_info("${table}")`).all() as Column[]).filter(
          (c) => c.pk > 0 || (c.notnull && c.dflt_value === null),
        );
        for (const n of [1, 2]) {
          raw.prepare(`INSERT INTO "${table}" (${columns.map((c) => `"${c.name}"`).join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`).run(
            ...columns.map((c) => sample(c, n)),
          );
        }
        expect([table, count(table)]).toEqual([table, 2]);
      }
      webStorage().setItem(ONBOARDED_KEY, '1');

      await wipeLocalData(adapter);

      expect(Object.fromEntries(tables.map((t) => [t, count(t)]))).toEqual(Object.fromEntries(tables.map((t) => [t, 0])));
      expect(webStorage().getItem(ONBOARDED_KEY)).toBeNull();
    } finally {
      raw.close();
    }
  });
});
