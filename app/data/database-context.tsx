// The window's database as React context: the start-up code and the first
// screen need only this, not the live queries and records behind the pages.
import { createContext, useContext, type ReactNode } from 'react';
import type { DatabaseAdapter } from './adapter';

const DatabaseContext = createContext<DatabaseAdapter | null>(null);

/** The window's database; `null` while it is still opening (the pages that need none are shown meanwhile). */
export function DatabaseProvider(props: { db: DatabaseAdapter | null; children?: ReactNode }): ReactNode {
  return <DatabaseContext.Provider value={props.db}>{props.children}</DatabaseContext.Provider>;
}

/** Whether the window's database is open and up to date. */
export function useIsDatabaseOpen(): boolean {
  return useContext(DatabaseContext) !== null;
}

export function useDatabase(): DatabaseAdapter {
  const db = useContext(DatabaseContext);
  if (!db) throw new Error('DatabaseProvider is missing');
  return db;
}
