// The records that travel on the sync socket in both directions.
//
// SyncChange: one column of one row set to one value by one write.
// SyncCell:   the service's current state of one column of one row; `hlc` null
//             when the service holds no clock value for it.
import { isHlc, type Hlc } from './hlc.js';
import { isSyncedTable } from './tables.js';

export type CellValue = string | number | null;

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

function isCellValue(value: unknown): value is CellValue {
  return value === null || typeof value === 'string' || typeof value === 'number';
}

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function isSyncChange(value: unknown): value is SyncChange {
  if (!isObject(value)) return false;
  return (
    typeof value.id === 'string' &&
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
    isSyncedTable(value.table) &&
    typeof value.rowId === 'string' &&
    typeof value.column === 'string' &&
    isCellValue(value.value) &&
    (value.hlc === null || isHlc(value.hlc))
  );
}

/** Sequence numbers: the service numbers accepted changes from 1 up to 2^53 - 1. */
export function isSeq(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}
