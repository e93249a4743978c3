// How the sync engine holds a synced row while it merges and stores it: the
// values in one array per row, in the order of a layout worked out once per
// table, instead of an object keyed by column name per row. A catch-up merges
// tens of thousands of changes into thousands of rows; with a layout, a
// change finds its column by one map look-up, a row's clock map is written
// out in name order without sorting, and a row binds straight to the upsert
// statement, whose text is built once per table and row count.
//
// A layout holds what a merged row stores: `id`, `clock` and the synced
// columns, in the table's declared order. Columns that are stored but never
// synced (a note's `body_text`) are left out, so an upsert never touches them.
import { getTableSpec, placeholders, type ColumnSpec } from '../data/catalogue';
import type { SqlValue } from '../data/adapter';
import type { Hlc } from '@quillory/protocol';
import { clockText, type ClockMap } from './clock-map';

/** Parameters per multi-row statement: well below every SQLite build's limit. */
const paramsPerStatement = 900;

export class RowLayout {
  readonly table: string;
  readonly columns: readonly string[];
  readonly idPosition: number;
  readonly clockPosition: number;
  readonly createdAtPosition: number;
  /** The new row's values: the synced columns' defaults and an empty clock map. */
  readonly defaults: readonly SqlValue[];
  /** Synced positions in the order of their names: the clock map's order. */
  readonly clockOrder: readonly number[];
  /** Per position, the clock map's member name as JSON followed by a colon. */
  readonly clockKeys: readonly string[];
  /** Rows per upsert statement. */
  readonly rowsPerStatement: number;
  private readonly positions: ReadonlyMap<string, number>;
  private readonly specs: readonly (ColumnSpec | undefined)[];
  private readonly upserts = new Map<number, string>();

  constructor(table: string) {
    const spec = getTableSpec(table);
    const synced = new Map(spec.columns.map((c) => [c.name, c]));
    this.table = table;
    this.columns = spec.storedColumns.filter((c) => c === 'id' || c === 'clock' || synced.has(c));
    this.positions = new Map(this.columns.map((c, i) => [c, i]));
    this.specs = this.columns.map((c) => synced.get(c));
    this.idPosition = this.positionOf('id');
    this.clockPosition = this.positionOf('clock');
    this.createdAtPosition = this.positionOf('created_at');
    this.defaults = this.columns.map((c) => (c === 'clock' ? '{}' : (synced.get(c)?.defaultValue ?? null)));
    this.clockOrder = this.columns
      .map((c, i) => ({ c, i }))
      .filter(({ i }) => this.specs[i] !== undefined)
      .sort((a, b) => (a.c < b.c ? -1 : a.c > b.c ? 1 : 0))
      .map(({ i }) => i);
    this.clockKeys = this.columns.map((c) => JSON.stringify(c) + ':');
    this.rowsPerStatement = Math.max(1, Math.floor(paramsPerStatement / this.columns.length));
  }

  private positionOf(column: string): number {
    const position = this.positions.get(column);
    if (position === undefined) throw new Error(`table ${this.table} has no column ${column}`);
    return position;
  }

  /** The position of a synced column, or undefined for any other name. */
  syncedPosition(column: string): number | undefined {
    const position = this.positions.get(column);
    return position !== undefined && this.specs[position] !== undefined ? position : undefined;
  }

  /** How the synced column at `position` is described in its table's schema. */
  specAt(position: number): ColumnSpec {
    return this.specs[position]!;
  }

  /** Inserts `count` rows, or updates every laid-out column of those whose id exists. */
  upsertSql(count: number): string {
    let sql = this.upserts.get(count);
    if (sql === undefined) {
      const marks = `(${placeholders(this.columns.length)})`;
      const updates = this.columns.filter((c) => c !== 'id').map((c) => `${c} = excluded.${c}`);
      sql =
        `INSERT INTO ${this.table} (${this.columns.join(', ')}) VALUES ${Array.from({ length: count }, () => marks).join(', ')} ` +
        `ON CONFLICT(id) DO UPDATE SET ${updates.join(', ')}`;
      this.upserts.set(count, sql);
    }
    return sql;
  }
}

const layouts = new Map<string, RowLayout>();

export function rowLayout(table: string): RowLayout {
  let layout = layouts.get(table);
  if (!layout) layouts.set(table, (layout = new RowLayout(table)));
  return layout;
}

/** A row as merging leaves it: its laid-out values, with the clock map beside them. */
export interface MergedRow {
  readonly layout: RowLayout;
  readonly id: string;
  /** The laid-out values; `clock` is filled in when the merge ends. */
  readonly values: SqlValue[];
  /** Per position, the clock value of the write that last set the column. */
  readonly clocks: (Hlc | undefined)[];
  /** Clock map members for columns this build does not sync; kept as they are. */
  readonly otherClocks: Readonly<Record<string, Hlc>> | undefined;
  /** The row as stored before the merge, if it was. */
  readonly stored: Readonly<Record<string, unknown>> | undefined;
}

/** The row's clock map as its `clock` column holds it: members in name order. */
export function mergedClockText(row: MergedRow): string {
  const { layout, clocks, otherClocks } = row;
  if (otherClocks !== undefined) {
    const map: ClockMap = { ...otherClocks };
    for (const position of layout.clockOrder) {
      const hlc = clocks[position];
      if (hlc !== undefined) map[layout.columns[position]!] = hlc;
    }
    return clockText(map);
  }
  let text = '{';
  for (const position of layout.clockOrder) {
    const hlc = clocks[position];
    if (hlc === undefined) continue;
    if (text.length > 1) text += ',';
    text += layout.clockKeys[position] + JSON.stringify(hlc);
  }
  return text + '}';
}
