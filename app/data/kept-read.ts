// A read kept while its page is closed. A list that reads a few thousand rows
// keeps its last read, and the database's change notices heard since that
// read began: opened again, it reads only the rows named meanwhile, and
// nothing at all when none changed. A notice that names no rows (another
// window's write, a catch-up past `mostNamedRows`) leaves the changes unknown,
// and the next open reads everything, as the first one did.
//
// One `KeptRead` per list, made at the module's top: it holds one kept read
// per database (a signed-out window's database is dropped with it). The
// listener that hears the notices is added at the first read of a database
// and stays: it only names rows in the marks still open (the kept read's and
// those of reads in flight).

import type { ChangedRows, DatabaseAdapter, DbRow, SqlValue } from './adapter';
import { recordColumnsSql } from './catalogue';
import { mostNamedRows, rowsAfterChange } from './live-query';

/** The changes heard since a read began: ids per table, undefined once one notice named no rows. */
export interface ReadMark {
  readonly stamp: number;
  heard: Map<string, Set<string>> | undefined;
}

interface KeptOn<T> {
  readonly open: Set<ReadMark>;
  kept?: { key: string; value: T; mark: ReadMark };
}

export class KeptRead<T> {
  private readonly byDb = new WeakMap<DatabaseAdapter, KeptOn<T>>();
  private stamps = 0;

  constructor(private readonly tables: readonly string[]) {}

  /**
   * Starts a read of `key` on `db`: its mark, and the last kept read of the
   * same key with the rows changed since it began, when they are known.
   */
  begin(db: DatabaseAdapter, key: string): { mark: ReadMark; last?: { value: T; changed: ChangedRows } } {
    const on = this.on(db);
    const mark: ReadMark = { stamp: ++this.stamps, heard: new Map() };
    on.open.add(mark);
    const kept = on.kept;
    if (kept === undefined || kept.key !== key || kept.mark.heard === undefined) return { mark };
    return { mark, last: { value: kept.value, changed: kept.mark.heard } };
  }

  /** Whether a read of `key` on `db` would start from a kept read. */
  isKept(db: DatabaseAdapter, key: string): boolean {
    const kept = this.byDb.get(db)?.kept;
    return kept !== undefined && kept.key === key && kept.mark.heard !== undefined;
  }

  /** Keeps what the read of `mark` read, unless a read that began later was kept already. */
  keep(db: DatabaseAdapter, mark: ReadMark, key: string, value: T): void {
    const on = this.on(db);
    const kept = on.kept;
    if (kept !== undefined && kept.mark.stamp > mark.stamp) {
      on.open.delete(mark);
      return;
    }
    if (kept !== undefined) on.open.delete(kept.mark);
    on.kept = { key, value, mark };
  }

  /** Ends the read of `mark` without keeping it (it failed, or its value was dropped). */
  drop(db: DatabaseAdapter, mark: ReadMark): void {
    const on = this.byDb.get(db);
    if (on && on.kept?.mark !== mark) on.open.delete(mark);
  }

  /**
   * Runs `load` from the kept read of `key` on `db` (`reads.current`, with
   * the rows changed since it began as `since`), and keeps what the load left
   * in `reads.current` when it read anything new.
   */
  async loadFrom<R>(
    db: DatabaseAdapter,
    key: string,
    load: (reads: { current: T | undefined }, since: ChangedRows | undefined) => Promise<R>,
  ): Promise<R> {
    const { mark, last } = this.begin(db, key);
    const reads = { current: last?.value };
    try {
      const result = await load(reads, last?.changed);
      if (reads.current !== undefined && reads.current !== last?.value) this.keep(db, mark, key, reads.current);
      else this.drop(db, mark);
      return result;
    } catch (error) {
      this.drop(db, mark);
      throw error;
    }
  }

  private on(db: DatabaseAdapter): KeptOn<T> {
    let on = this.byDb.get(db);
    if (on) return on;
    const made: KeptOn<T> = { open: new Set() };
    db.onChange((tables, rows) => {
      for (const table of this.tables) {
        if (!tables.has(table)) continue;
        const ids = rows?.get(table);
        for (const mark of made.open) {
          if (mark.heard === undefined) continue;
          if (ids === undefined) {
            mark.heard = undefined;
            continue;
          }
          let known = mark.heard.get(table);
          if (!known) mark.heard.set(table, (known = new Set()));
          for (const id of ids) known.add(id);
          if (known.size > mostNamedRows) mark.heard = undefined;
        }
      }
    });
    this.byDb.set(db, (on = made));
    return on;
  }
}

/**
 * The whole rows of `table` that `where` selects, in stored order with their
 * `rowid`, read through `kept` under `key`: after a kept read of the same key,
 * only the rows changed since (none when nothing changed), else all of them.
 */
export async function readKeptRows(
  db: DatabaseAdapter,
  kept: KeptRead<readonly DbRow[]>,
  key: string,
  read: { table: 'tasks' | 'events'; where: string; params: readonly SqlValue[] },
): Promise<readonly DbRow[]> {
  const { table, where, params } = read;
  const { mark, last } = kept.begin(db, key);
  try {
    const columns = recordColumnsSql(table);
    const rows =
      last === undefined
        ? await db.query(`SELECT rowid, ${columns} FROM ${table} WHERE ${where} ORDER BY rowid`, params)
        : await rowsAfterChange(db, { table, last: last.value, changed: last.changed.get(table) ?? new Set(), columns, where, params });
    kept.keep(db, mark, key, rows);
    return rows;
  } catch (error) {
    kept.drop(db, mark);
    throw error;
  }
}
