// The column clock map that each synced row keeps in its `clock` column: a
// JSON object from synced column name to the clock value of the write that
// last set it, written with its members in name order.
import { isHlc, isObject, type Hlc } from '@quillory/protocol';

export type SyncRow = Record<string, unknown>;

export type ClockMap = Record<string, Hlc>;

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
