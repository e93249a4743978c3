// The wipe against the schema the migrations actually build: every table in
// it, whatever its name, holds rows before and none after.
import { afterEach, describe, expect, it } from 'vitest';
import type { SqlValue } from '../data/adapter';
import { openTestDatabase } from '../sync/testing/database';
import { ONBOARDED_KEY, wipeLocalData } from './wipe';
import { webStorage } from './web-storage';

const open: { close(): void }[] = [];
afterEach(() => {
  for (const db of open.splice(0)) db.close();
});

interface Column {
  name: string;
  type: string;
  notnull: number;
  dflt_value: unknown;
  pk: number;
}

/** A value of the column's declared type, for the columns that need one. */
function sample(column: Column, n: number): SqlValue {
  const type = column.type.toLowerCase();
  if (type.includes('int')) return n;
  if (type.includes('blob')) return new Uint8Array([n]);
  if (type.includes('real')) return n + 0.5;
  return `${column.name}-${n}`;
}

describe('wipeLocalData', () => {
  it('leaves every table of the migrated schema empty and forgets onboarding', async () => {
    const db = await openTestDatabase();
    open.push(db);
    const rows = await db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    const tables = rows.map((t) => String(t.name));
    expect(tables).toContain('note_updates');
    const count = async (table: string) => Number((await db.query(`SELECT COUNT(*) AS n FROM "${table}"`))[0]!.n);
    for (const table of tables) {
      const columns = ((await db.query(`PRAGMA table_info("${table}")`)) as unknown as Column[]).filter(
        (c) => c.pk > 0 || (c.notnull && c.dflt_value === null),
      );
      const names = columns.map((c) => `"${c.name}"`).join(', ');
      const marks = columns.map(() => '?').join(', ');
      for (const n of [1, 2])
        await db.exec(
          `INSERT INTO "${table}" (${names}) VALUES (${marks})`,
          columns.map((c) => sample(c, n)),
        );
      expect([table, await count(table)]).toEqual([table, 2]);
    }
    webStorage().setItem(ONBOARDED_KEY, '1');

    await wipeLocalData(db);

    const left = Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await count(t)])));
    expect(left).toEqual(Object.fromEntries(tables.map((t) => [t, 0])));
    expect(webStorage().getItem(ONBOARDED_KEY)).toBeNull();
  });
});
