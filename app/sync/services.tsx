// The window's services: its database adapter and the sync engine over it.
// Providing them provides the adapter to the live queries as well, so a tree
// under one provider reads and writes the same database.
import { createContext, useContext, type ReactNode } from 'react';
import type { DatabaseAdapter } from '../data/adapter';
import { DatabaseProvider } from '../data/live-query';
import type { SyncEngine } from './engine';

export interface Services {
  readonly db: DatabaseAdapter;
  readonly sync: SyncEngine;
}

const ServicesContext = createContext<Services | null>(null);

export function ServicesProvider(props: { services: Services; children?: ReactNode }): ReactNode {
  return (
    <DatabaseProvider db={props.services.db}>
      <ServicesContext.Provider value={props.services}>{props.children}</ServicesContext.Provider>
    </DatabaseProvider>
  );
}

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('ServicesProvider is missing');
  return services;
}
