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
