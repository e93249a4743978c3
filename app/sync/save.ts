// The one write path of the interface. Every record change goes through a
// SaveApi operation, which maps its records to rows and hands them to the sync
// engine in one `write` call: one transaction, one batch, one clock tick per
// changed column. Callers that change several rows together (a completed
// repeating task and its next instance, the rows of one series edit) pass
// them in one call so they land together.
import { useMemo } from 'react';
import {
  areaToRow,
  eventToRow,
  linkToRow,
  noteToRow,
  taskToRow,
  type Area,
  type Event,
  type Link,
  type Note,
  type Row,
  type Task,
} from '../data/records';
import type { SyncEngine } from './engine';
import type { RowWrite } from './local-write';
import type { SyncChange } from '@quillory/protocol';
import { useServices } from './services';

/**
 * `bases`, when given, holds for each record the copy the caller's edit was
 * made from (or undefined for none): columns the caller left as they were in
 * that copy are not written, so a newer value stored meanwhile by another
 * window or device stays.
 */
export interface SaveApi {
  areas(records: readonly Area[], bases?: readonly (Area | undefined)[]): Promise<SyncChange[]>;
  events(records: readonly Event[], bases?: readonly (Event | undefined)[]): Promise<SyncChange[]>;
  tasks(records: readonly Task[], bases?: readonly (Task | undefined)[]): Promise<SyncChange[]>;
  notes(records: readonly Note[], bases?: readonly (Note | undefined)[]): Promise<SyncChange[]>;
  links(records: readonly Link[], bases?: readonly (Link | undefined)[]): Promise<SyncChange[]>;
}

export function createSaveApi(engine: Pick<SyncEngine, 'write'>): SaveApi {
  const operation =
    <R>(table: string, toRow: (record: R) => Row) =>
    (records: readonly R[], bases?: readonly (R | undefined)[]): Promise<SyncChange[]> => {
      let writes: RowWrite[];
      try {
        writes = records.map((record, n) => {
          const write: RowWrite = { table, row: toRow(record) as RowWrite['row'] };
          const base = bases?.[n];
          if (base !== undefined) write.base = toRow(base) as RowWrite['row'];
          return write;
        });
      } catch (failure) {
        return Promise.reject(failure);
      }
      return engine.write(writes);
    };
  return {
    areas: operation('areas', areaToRow),
    events: operation('events', eventToRow),
    tasks: operation('tasks', taskToRow),
    notes: operation('notes', noteToRow),
    links: operation('links', linkToRow),
  };
}

/** The save interface over this window's sync engine, made once per engine. */
export function useSave(): SaveApi {
  const { sync } = useServices();
  return useMemo(() => createSaveApi(sync), [sync]);
}
