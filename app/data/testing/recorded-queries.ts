import type { DatabaseAdapter, SqlValue } from '../adapter';

export interface SentQuery {
  sql: string;
  params: readonly SqlValue[];
}

/** The database as it is, with every query sent through it recorded in `sent`. */
export function recordQueries(db: DatabaseAdapter): { db: DatabaseAdapter; sent: SentQuery[] } {
  const sent: SentQuery[] = [];
  const recording = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return (sql: string, params: readonly SqlValue[] = []) => {
        sent.push({ sql, params });
        return target.query(sql, params);
      };
    },
  });
  return { db: recording, sent };
}

/** The database as it is, with the number of whole rows (those with a title) each query that returned any gave, in order. */
export function recordWholeReads<D extends DatabaseAdapter>(db: D): { db: D; reads: number[] } {
  const reads: number[] = [];
  const recording = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params: readonly SqlValue[] = []) => {
        const rows = await target.query(sql, params);
        const whole = rows.filter((row) => 'title' in row).length;
        if (whole > 0) reads.push(whole);
        return rows;
      };
    },
  });
  return { db: recording, reads };
}

/** The database as it is, counting the whole task rows (those with a title) its queries return. */
export function countWholeTaskRows(db: DatabaseAdapter): { db: DatabaseAdapter; whole: () => number } {
  let whole = 0;
  const counting = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params: readonly SqlValue[] = []) => {
        const rows = await target.query(sql, params);
        whole += rows.filter((row) => 'title' in row).length;
        return rows;
      };
    },
  });
  return { db: counting, whole: () => whole };
}

/**
 * The database as it is, counting the turns its queries take (a turn begins
 * with a query sent while none is under way) and the most under way at once.
 */
export function watchTurns(db: DatabaseAdapter): { db: DatabaseAdapter; turns: () => number; mostInFlight: () => number } {
  let inFlight = 0;
  let mostInFlight = 0;
  let turns = 0;
  const watching = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params: readonly SqlValue[] = []) => {
        if (inFlight === 0) turns += 1;
        mostInFlight = Math.max(mostInFlight, ++inFlight);
        try {
          return await target.query(sql, params);
        } finally {
          inFlight -= 1;
        }
      };
    },
  });
  return { db: watching, turns: () => turns, mostInFlight: () => mostInFlight };
}
