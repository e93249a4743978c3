// Per-column last-writer-wins merging of sync changes into rows.
//
// A change wins its column when the row has no clock entry for the column, or
// when the change's clock value is greater (string order) than the entry; an
// equal value is the same write delivered again and changes nothing. A row
// that does not exist yet starts from the table's column defaults. Rows that
// end up without a positive `created_at` are never stored.
import { isStorableRow } from '../data/records';
import type { SqlValue } from '../data/adapter';
import { type SyncChange } from '@quillory/protocol';
import { clockOf, rowKey, type SyncRow } from './clock-map';
import { mergedClockText, rowLayout, type MergedRow, type RowLayout } from './row-layout';

interface WorkingRow extends MergedRow {
  changed: boolean;
}

/** A row as the first change to it finds it: laid out once, its clock map read once. */
function workingRow(layout: RowLayout, id: string, stored: SyncRow | undefined): WorkingRow {
  const clocks = new Array<WorkingRow['clocks'][number]>(layout.columns.length);
  if (stored === undefined) {
    const values = layout.defaults.slice();
    values[layout.idPosition] = id;
    return { layout, id, values, clocks, otherClocks: undefined, stored, changed: false };
  }
  const values = layout.columns.map((column) => (stored[column] ?? null) as SqlValue);
  let otherClocks: Record<string, string> | undefined;
  for (const [column, hlc] of Object.entries(clockOf(stored))) {
    const position = layout.syncedPosition(column);
    if (position !== undefined) clocks[position] = hlc;
    else (otherClocks ??= {})[column] = hlc;
  }
  return { layout, id, values, clocks, otherClocks, stored, changed: false };
}

/**
 * Merges `changes` into the rows they name, which start from `stored` (keyed
 * by `rowKey`) or from their table's defaults. Returns the rows some change
 * won, in the order of their first winning change, with their clock maps
 * written out. Rows are not checked for being storable here.
 */
export function mergeChanges(stored: ReadonlyMap<string, SyncRow>, changes: readonly SyncChange[]): MergedRow[] {
  // Rows by table, then by id: a change finds its row without building a key.
  const working = new Map<string, Map<string, WorkingRow>>();
  const merged: WorkingRow[] = [];
  let layout: RowLayout | undefined;
  let rows: Map<string, WorkingRow> | undefined;
  for (const change of changes) {
    if (layout === undefined || layout.table !== change.table) {
      layout = rowLayout(change.table);
      rows = working.get(change.table);
      if (rows === undefined) working.set(change.table, (rows = new Map()));
    }
    const position = layout.syncedPosition(change.column);
    if (position === undefined) continue;
    // A value that the column cannot hold is refused for this cell only.
    if (change.value === null && !layout.specAt(position).isNullable) continue;
    let row = rows!.get(change.rowId);
    if (row === undefined)
      rows!.set(change.rowId, (row = workingRow(layout, change.rowId, stored.get(rowKey(change.table, change.rowId)))));
    const current = row.clocks[position];
    if (current !== undefined && !(change.hlc > current)) continue;
    row.values[position] = change.value;
    row.clocks[position] = change.hlc;
    if (!row.changed) {
      row.changed = true;
      merged.push(row);
    }
  }
  for (const row of merged) row.values[row.layout.clockPosition] = mergedClockText(row);
  return merged;
}

export function isStorableMergedRow(row: MergedRow): boolean {
  return isStorableRow({ created_at: row.values[row.layout.createdAtPosition] });
}

/** The merged row as an object: the stored row's columns, overwritten by the laid-out ones. */
function rowObject(merged: MergedRow): SyncRow {
  const row: SyncRow = merged.stored ? { ...merged.stored } : {};
  const { columns } = merged.layout;
  for (let i = 0; i < columns.length; i++) row[columns[i]!] = merged.values[i];
  return row;
}

export function newSyncedRow(table: string, id: string): SyncRow {
  return rowObject(workingRow(rowLayout(table), id, undefined));
}

type ApplyResult = { applied: false } | { applied: true; row: SyncRow };

export function applyChange(stored: SyncRow | undefined, change: SyncChange): ApplyResult {
  const rows = new Map(stored ? [[rowKey(change.table, change.rowId), stored]] : []);
  const [merged] = mergeChanges(rows, [change]);
  return merged ? { applied: true, row: rowObject(merged) } : { applied: false };
}

interface TouchedRow {
  table: string;
  id: string;
  row: SyncRow;
}

/**
 * `mergeChanges` on rows as objects, kept in `rows` (keyed by `rowKey`): each
 * merged row replaces its entry there, one that may not be stored leaves it.
 * The map is changed in place, so a caller that merges row after row (a local
 * write of many rows) never copies it. Returns the rows that may be stored.
 */
export function applyChanges(rows: Map<string, SyncRow>, changes: readonly SyncChange[]): TouchedRow[] {
  const touched: TouchedRow[] = [];
  for (const merged of mergeChanges(rows, changes)) {
    const key = rowKey(merged.layout.table, merged.id);
    if (!isStorableMergedRow(merged)) {
      rows.delete(key);
      continue;
    }
    const row = rowObject(merged);
    rows.set(key, row);
    touched.push({ table: merged.layout.table, id: merged.id, row });
  }
  return touched;
}
