// Per-column last-writer-wins merging of sync changes into rows.
//
// A change wins its column when the row has no clock entry for the column, or
// when the change's clock value is greater (string order) than the entry; an
// equal value is the same write delivered again and changes nothing. A row
// that does not exist yet starts from the table's column defaults. Rows that
// end up without a positive `created_at` are never stored.
import { isStorableRow } from '../data/records';
import { getColumnSpec, getTableSpec } from '../data/catalogue';
import { clockOf, clockText, rowKey, type SyncChange, type SyncRow } from './sync-records';

export function newSyncedRow(table: string, id: string): SyncRow {
  const row: SyncRow = { id, clock: '{}' };
  for (const column of getTableSpec(table).columns) row[column.name] = column.defaultValue;
  row.id = id;
  row.clock = '{}';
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
  const map = new Map(rows);
  const touchedKeys = new Map<string, string>();
  for (const change of changes) {
    const key = rowKey(change.table, change.rowId);
    const result = applyChange(map.get(key), change);
    if (!result.applied) continue;
    map.set(key, result.row);
    if (!touchedKeys.has(key)) touchedKeys.set(key, change.table);
  }
  const touched: TouchedRow[] = [];
  for (const [key, table] of touchedKeys) {
    const row = map.get(key)!;
    if (!isStorableRow(row)) {
      map.delete(key);
      continue;
    }
    touched.push({ table, id: String(row.id), row });
  }
  return { rows: map, touched };
}
