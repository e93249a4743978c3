// Per-column last-writer-wins merging of sync changes into rows.
//
// A change wins its column when the row has no clock entry for the column, or
// when the change's clock value is greater (string order) than the entry; an
// equal value is the same write delivered again and changes nothing. A row
// that does not exist yet starts from the table's column defaults. Rows that
// end up without a positive `created_at` are never stored.
import { isStorableRow } from '../data/records';
import { getColumnSpec, getTableSpec, type ColumnSpec } from '../data/catalogue';
import { type SyncChange } from '@quillory/protocol';
import { clockOf, clockText, rowKey, type ClockMap, type SyncRow } from './clock-map';

// A new row is read from its table's defaults written out as JSON once:
// parsing that text makes a plain object far faster than spreading a
// template of twenty-odd columns, which matters when a catch-up creates
// thousands of rows. Every default is a number, a text or null.
const defaultRowTexts = new Map<string, string>();

export function newSyncedRow(table: string, id: string): SyncRow {
  let text = defaultRowTexts.get(table);
  if (text === undefined) {
    const template: SyncRow = { id: '', clock: '{}' };
    for (const column of getTableSpec(table).columns) template[column.name] = column.defaultValue;
    text = JSON.stringify(template);
    defaultRowTexts.set(table, text);
  }
  const row = JSON.parse(text) as SyncRow;
  row.id = id;
  return row;
}

export type ApplyResult = { applied: false } | { applied: true; row: SyncRow };

export function applyChange(stored: SyncRow | undefined, change: SyncChange): ApplyResult {
  const spec = getColumnSpec(change.table, change.column);
  if (!spec) return { applied: false };
  // A value that the column cannot hold is refused for this cell only.
  if (change.value === null && !spec.isNullable) return { applied: false };
  const base = stored ?? newSyncedRow(change.table, change.rowId);
  const clock = clockOf(base);
  const entry = clock[change.column];
  if (entry !== undefined && !(change.hlc > entry)) return { applied: false };
  clock[change.column] = change.hlc;
  return { applied: true, row: { ...base, [change.column]: change.value, clock: clockText(clock) } };
}

export interface TouchedRow {
  table: string;
  id: string;
  row: SyncRow;
}

export function applyChanges(
  rows: ReadonlyMap<string, SyncRow>,
  changes: readonly SyncChange[],
): { rows: Map<string, SyncRow>; touched: TouchedRow[] } {
  // Same rule as `applyChange`, change by change, but each touched row is
  // copied and its clock map parsed once, and the map is written back once at
  // the end: a catch-up applies tens of thousands of changes in one go.
  const map = new Map(rows);
  const working = new Map<string, { table: string; row: SyncRow; clock: ClockMap }>();
  for (const change of changes) {
    const spec = columnSpecOf(change.table, change.column);
    if (!spec) continue;
    if (change.value === null && !spec.isNullable) continue;
    const key = rowKey(change.table, change.rowId);
    let entry = working.get(key);
    const entryClock = entry ? entry.clock : undefined;
    const stored = entry ? undefined : map.get(key);
    const clock = entryClock ?? (stored ? clockOf(stored) : {});
    const current = clock[change.column];
    if (current !== undefined && !(change.hlc > current)) continue;
    if (!entry) {
      entry = { table: change.table, row: stored ? { ...stored } : newSyncedRow(change.table, change.rowId), clock };
      working.set(key, entry);
    }
    entry.row[change.column] = change.value;
    clock[change.column] = change.hlc;
  }
  const touched: TouchedRow[] = [];
  for (const [key, entry] of working) {
    entry.row.clock = clockText(entry.clock);
    if (!isStorableRow(entry.row)) {
      map.delete(key);
      continue;
    }
    map.set(key, entry.row);
    touched.push({ table: entry.table, id: String(entry.row.id), row: entry.row });
  }
  return { rows: map, touched };
}

const specCache = new Map<string, Map<string, ColumnSpec | undefined>>();

function columnSpecOf(table: string, column: string): ColumnSpec | undefined {
  let columns = specCache.get(table);
  if (!columns) specCache.set(table, (columns = new Map()));
  if (columns.has(column)) return columns.get(column);
  const spec = getColumnSpec(table, column);
  columns.set(column, spec);
  return spec;
}
