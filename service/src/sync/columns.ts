// What the service knows of the planner's synced tables: which columns a change
// may name and whether a column may hold null. The service keeps cells, not
// rows, so this is all it needs to refuse a value that no device could store.
export type ColumnKind = "integer" | "text";

export interface ColumnRule {
  kind: ColumnKind;
  isNullable: boolean;
}

const base: Record<string, ColumnRule> = {
  created_at: { kind: "integer", isNullable: false },
  updated_at: { kind: "integer", isNullable: false },
  deleted_at: { kind: "integer", isNullable: true },
  source: { kind: "text", isNullable: false },
  external_id: { kind: "text", isNullable: true },
};

const text = (isNullable: boolean): ColumnRule => ({ kind: "text", isNullable });
const integer = (isNullable: boolean): ColumnRule => ({ kind: "integer", isNullable });

export const syncedColumns: Record<string, Record<string, ColumnRule>> = {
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

export function isSyncedTable(name: unknown): name is string {
  return typeof name === "string" && Object.prototype.hasOwnProperty.call(syncedColumns, name);
}

export function columnRule(table: string, column: string): ColumnRule | undefined {
  const columns = syncedColumns[table];
  if (!columns || !Object.prototype.hasOwnProperty.call(columns, column)) return undefined;
  return columns[column];
}
