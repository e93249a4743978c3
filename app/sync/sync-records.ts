// The records that travel between a device and the service, and the column
// clock map that each synced row keeps in its `clock` column.
//
// SyncChange: one column of one row set to one value by one write.
// SyncCell:   the service's current state of one column of one row; `hlc` null
//             when the service holds no clock value for it.
// Clock map:  JSON object from synced column name to the Hlc of the write that
//             last set it, written with its members in name order.
import { isHlc, type Hlc } from './hlc';
import { isSyncedTable } from '../data/catalogue';

export type CellValue = string | number | null;
export type SyncRow = Record<string, unknown>;

export interface SyncChange {
  id: string;
  table: string;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: Hlc;
  deviceId: string;
  actor: string;
  batchId: string;
}

export interface SyncCell {
  table: string;
  rowId: string;
  column: string;
  value: CellValue;
  hlc: Hlc | null;
}

export type ClockMap = Record<string, Hlc>;

export function isCellValue(value: unknown): value is CellValue {
  return value === null || typeof value === 'string' || typeof value === 'number';
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function isSyncChange(value: unknown): value is SyncChange {
  if (!isObject(value)) return false;
  return (
    typeof value.id === 'string' &&
    typeof value.table === 'string' &&
    isSyncedTable(value.table) &&
    typeof value.rowId === 'string' &&
    typeof value.column === 'string' &&
    isCellValue(value.value) &&
    isHlc(value.hlc) &&
    typeof value.deviceId === 'string' &&
    typeof value.actor === 'string' &&
    typeof value.batchId === 'string'
  );
}

export function isSyncCell(value: unknown): value is SyncCell {
  if (!isObject(value)) return false;
  return (
    typeof value.table === 'string' &&
    isSyncedTable(value.table) &&
    typeof value.rowId === 'string' &&
    typeof value.column === 'string' &&
    isCellValue(value.value) &&
    (value.hlc === null || isHlc(value.hlc))
  );
}

export function rowKey(table: string, id: string): string {
  return `${table}:${id}`;
}

/**
 * The row's clock map. A `clock` that is not text, not JSON or not an object
 * reads as the empty map, and entries that are not clock values are dropped:
 * a damaged map must not stop every later merge into the row, and the next
 * write of each column stamps it afresh.
 */
export function clockOf(row: SyncRow): ClockMap {
  const text = row.clock;
  if (typeof text !== 'string') return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isObject(parsed)) return {};
  const map: ClockMap = {};
  for (const [column, hlc] of Object.entries(parsed)) if (isHlc(hlc)) map[column] = hlc;
  return map;
}

export function clockText(map: ClockMap): string {
  const columns = Object.keys(map).sort();
  let text = '{';
  for (let i = 0; i < columns.length; i++) {
    if (i > 0) text += ',';
    text += JSON.stringify(columns[i]) + ':' + JSON.stringify(map[columns[i]]);
  }
  return text + '}';
}
