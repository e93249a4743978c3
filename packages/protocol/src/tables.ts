// The synced tables and, per table, the columns a change may name with the
// kind of value each column holds on the wire. A device stores more than this
// (its own clock map, a note's plain-text copy); those never travel. JSON
// columns travel as their text.
export const syncedTables = ['areas', 'events', 'tasks', 'notes', 'links'] as const;
export type SyncedTable = (typeof syncedTables)[number];

type WireKind = 'integer' | 'text';

interface ColumnRule {
  kind: WireKind;
  isNullable: boolean;
}

const text = (isNullable: boolean): ColumnRule => ({ kind: 'text', isNullable });
const integer = (isNullable: boolean): ColumnRule => ({ kind: 'integer', isNullable });

const base: Record<string, ColumnRule> = {
  created_at: integer(false),
  updated_at: integer(false),
  deleted_at: integer(true),
  source: text(false),
  external_id: text(true),
};

export const syncedColumns: Readonly<Record<SyncedTable, Readonly<Record<string, ColumnRule>>>> = {
  areas: { ...base, name: text(false), color: text(false), sort_key: text(false) },
  events: {
    ...base,
    area_id: text(true),
    title: text(false),
    location: text(true),
    all_day: integer(false),
    start_at: integer(true),
    end_at: integer(true),
    start_date: text(true),
    end_date: text(true),
    tz: text(true),
    rrule: text(true),
    status: text(false),
    reminders: text(false),
    series_id: text(true),
    recurrence_id: text(true),
    split_from_id: text(true),
  },
  tasks: {
    ...base,
    area_id: text(true),
    title: text(false),
    done_at: integer(true),
    due_date: text(true),
    due_at: integer(true),
    due_tz: text(true),
    sched_start_at: integer(true),
    sched_end_at: integer(true),
    sched_tz: text(true),
    rrule: text(true),
    repeat_from: text(false),
    series_id: text(true),
    sort_key: text(false),
    reminders: text(false),
  },
  notes: { ...base, area_id: text(true), title: text(false), pinned: integer(false) },
  links: {
    ...base,
    area_id: text(true),
    from_type: text(false),
    from_id: text(false),
    to_type: text(false),
    to_id: text(false),
    kind: text(false),
    recurrence_id: text(true),
  },
};

export function isSyncedTable(name: unknown): name is SyncedTable {
  return typeof name === 'string' && (syncedTables as readonly string[]).includes(name);
}

export function columnRule(table: string, column: string): ColumnRule | undefined {
  if (!isSyncedTable(table)) return undefined;
  const columns = syncedColumns[table];
  return Object.prototype.hasOwnProperty.call(columns, column) ? columns[column] : undefined;
}
