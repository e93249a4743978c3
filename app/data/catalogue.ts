// The catalogue of synced tables, for the sync engine, which works on rows
// column by column without knowing the records. Which tables sync, and which
// columns travel, is the wire protocol's; this adds how a device stores them.
//
// The five synced tables are declared once with drizzle-orm's table builders
// and read back with its column listing; no query is built with the library.
// The declarations describe the same columns, in the same order, as the
// migration text in schema.ts, which is what creates the tables (a test holds
// the two together). `outbox`, `sync_state` and `note_updates` are not synced
// and not catalogued.
import { getTableColumns, type Column } from 'drizzle-orm';
import { integer, sqliteTable, text } from 'drizzle-orm/sqlite-core';
import { isSyncedTable, syncedTables, type SyncedTable } from '@quillory/protocol';
import type { SqlValue } from './adapter';

const baseColumns = () => ({
  id: text('id').primaryKey(),
  created_at: integer('created_at').notNull().default(0),
  updated_at: integer('updated_at').notNull().default(0),
  deleted_at: integer('deleted_at'),
  source: text('source').notNull().default('local'),
  external_id: text('external_id'),
  clock: text('clock', { mode: 'json' }).notNull().default({}),
});

const declarations = [
  sqliteTable('areas', {
    ...baseColumns(),
    name: text('name').notNull().default(''),
    color: text('color').notNull().default('gray'),
    sort_key: text('sort_key').notNull().default(''),
  }),
  sqliteTable('events', {
    ...baseColumns(),
    area_id: text('area_id'),
    title: text('title').notNull().default(''),
    location: text('location'),
    all_day: integer('all_day').notNull().default(0),
    start_at: integer('start_at'),
    end_at: integer('end_at'),
    start_date: text('start_date'),
    end_date: text('end_date'),
    tz: text('tz'),
    rrule: text('rrule'),
    status: text('status').notNull().default('confirmed'),
    reminders: text('reminders', { mode: 'json' }).notNull().default([]),
    series_id: text('series_id'),
    recurrence_id: text('recurrence_id'),
    split_from_id: text('split_from_id'),
  }),
  sqliteTable('tasks', {
    ...baseColumns(),
    area_id: text('area_id'),
    title: text('title').notNull().default(''),
    done_at: integer('done_at'),
    due_date: text('due_date'),
    due_at: integer('due_at'),
    due_tz: text('due_tz'),
    sched_start_at: integer('sched_start_at'),
    sched_end_at: integer('sched_end_at'),
    sched_tz: text('sched_tz'),
    rrule: text('rrule'),
    repeat_from: text('repeat_from').notNull().default('due'),
    series_id: text('series_id'),
    sort_key: text('sort_key').notNull().default(''),
    reminders: text('reminders', { mode: 'json' }).notNull().default([]),
  }),
  sqliteTable('notes', {
    ...baseColumns(),
    area_id: text('area_id'),
    title: text('title').notNull().default(''),
    pinned: integer('pinned').notNull().default(0),
    body_text: text('body_text').notNull().default(''),
  }),
  sqliteTable('links', {
    ...baseColumns(),
    area_id: text('area_id'),
    from_type: text('from_type').notNull().default('note'),
    from_id: text('from_id').notNull().default(''),
    to_type: text('to_type').notNull().default('note'),
    to_id: text('to_id').notNull().default(''),
    kind: text('kind').notNull().default('attached'),
    recurrence_id: text('recurrence_id'),
  }),
];

/** Stored in every synced row but never carried by a sync change. */
const unsyncedColumns: readonly string[] = ['id', 'clock', 'body_text'];

type ColumnKind = 'integer' | 'text' | 'json';

export interface ColumnSpec {
  readonly name: string;
  readonly kind: ColumnKind;
  readonly isNullable: boolean;
  /** 0 or text as declared; for a json column the JSON text; null without a default. */
  readonly defaultValue: string | number | null;
}

interface TableSpec {
  readonly name: SyncedTable;
  readonly storedColumns: readonly string[];
  /** The stored columns but the clock map, as a select list (see `recordColumnsSql`). */
  readonly recordColumns: string;
  readonly columns: readonly ColumnSpec[];
}

/** Builds one column's spec from its declaration; the failures guard future declarations. */
function columnSpecFromDeclaration(column: Column): ColumnSpec {
  const name = column.name;
  let kind: ColumnKind;
  if (column.columnType === 'SQLiteInteger') kind = 'integer';
  else if (column.columnType === 'SQLiteTextJson') kind = 'json';
  else if (column.columnType === 'SQLiteText') kind = 'text';
  else throw new Error(`column ${name} has an unsupported type ${column.getSQLType()}`);
  const isNullable = !column.notNull;
  let defaultValue: string | number | null;
  if (!column.hasDefault) {
    if (!isNullable) throw new Error(`column ${name} is required and has no default`);
    defaultValue = null;
  } else if (kind === 'json') {
    defaultValue = JSON.stringify(column.default);
  } else if (typeof column.default === 'string' || typeof column.default === 'number') {
    defaultValue = column.default;
  } else {
    throw new Error(`column ${name} has an unsupported default`);
  }
  return { name, kind, isNullable, defaultValue };
}

const specs = new Map<string, TableSpec>(
  declarations.map((table, i) => {
    const columns = Object.values(getTableColumns(table)) as Column[];
    const name = syncedTables[i]!;
    const storedColumns = columns.map((c) => c.name);
    const spec: TableSpec = {
      name,
      storedColumns,
      recordColumns: storedColumns.filter((c) => c !== 'clock').join(', '),
      columns: columns.filter((c) => !unsyncedColumns.includes(c.name)).map(columnSpecFromDeclaration),
    };
    return [name, spec];
  }),
);

export function getTableSpec(name: string): TableSpec {
  const spec = isSyncedTable(name) ? specs.get(name) : undefined;
  if (!spec) throw new Error(`unknown table ${name}`);
  return spec;
}

export function getColumnSpec(table: string, column: string): ColumnSpec | undefined {
  return getTableSpec(table).columns.find((c) => c.name === column);
}

// ------------------------------------------------------------- row statements

export interface Statement {
  readonly sql: string;
  readonly params: SqlValue[];
}

export function placeholders(count: number): string {
  return Array.from({ length: count }, () => '?').join(', ');
}

/**
 * The columns a list reads to make its records: every stored column but the
 * row's clock map, which only the sync engine reads. A clock map holds a
 * clock value per column and is the longest text of most rows, so leaving it
 * out makes a list's read markedly cheaper.
 */
export function recordColumnsSql(table: string): string {
  return getTableSpec(table).recordColumns;
}

export function selectByIdsSql(table: string, ids: readonly string[]): Statement {
  return { sql: `SELECT * FROM ${table} WHERE id IN (${placeholders(ids.length)})`, params: [...ids] };
}

/** Insert the row, or update the stored columns it holds when its id exists. */
export function upsertRowSql(table: string, row: Readonly<Record<string, unknown>>): Statement {
  return upsertRowsSql(table, [row]);
}

/** The columns of `row` stored in `table`, in the table's order. */
export function storedColumnsOf(table: string, row: Readonly<Record<string, unknown>>): string[] {
  return getTableSpec(table).storedColumns.filter((c) => Object.prototype.hasOwnProperty.call(row, c));
}

/** One upsert of several rows that have the same stored columns (those of the first). */
export function upsertRowsSql(table: string, rows: readonly Readonly<Record<string, unknown>>[]): Statement {
  const kept = storedColumnsOf(table, rows[0]!);
  const updates = kept.filter((c) => c !== 'id').map((c) => `${c} = excluded.${c}`);
  // A row of nothing but its id has nothing to update; an empty SET list would not parse.
  const onConflict = updates.length > 0 ? `DO UPDATE SET ${updates.join(', ')}` : 'DO NOTHING';
  const values = rows.map(() => `(${placeholders(kept.length)})`).join(', ');
  return {
    sql: `INSERT INTO ${table} (${kept.join(', ')}) VALUES ${values} ON CONFLICT(id) ${onConflict}`,
    params: rows.flatMap((row) => kept.map((c) => (row[c] ?? null) as SqlValue)),
  };
}

export function deleteRowSql(table: string, id: string): Statement {
  return { sql: `DELETE FROM ${table} WHERE id = ?`, params: [id] };
}
