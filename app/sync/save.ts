// The one write path of the interface. Every record change goes through a
// SaveApi operation, which maps its records to rows and hands them to the sync
// engine in one `write` call: one transaction, one batch, one clock tick per
// changed column. Callers that change several rows together (a completed
// repeating task and its next instance, the rows of one series edit) pass
// them in one call so they land together.
//
// A save writes only what the person changed, against the record as it stood
// when they changed it; never a whole record read earlier, which would put
// back every field another window or device changed since. Two forms keep
// that rule:
// - a patch names a stored record by its id and the fields to change; it is
//   applied to the record as stored when the write's transaction runs, so
//   every other field keeps what is stored, its clock untouched. A patch
//   that changes nothing but `updatedAt` writes nothing; one of a record that
//   is not stored fails the save.
// - whole records with `bases`, the copies they were made from: for saves
//   that also make new records (a completed repeating task and its next
//   instance, the rows of a series edit), or that put back fields as they
//   were (undo).
import { useMemo } from 'react';
import {
  areaFromRow,
  areaToRow,
  eventFromRow,
  eventToRow,
  linkFromRow,
  linkToRow,
  noteFromRow,
  noteToRow,
  taskFromRow,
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
 * The fields of one stored record to change, the record named by its `id`.
 * A field given as undefined is cleared (`deletedAt: undefined` restores).
 */
export type RecordPatch<R extends { readonly id: string }> = { readonly id: string } & {
  readonly [F in Exclude<keyof R, 'id' | 'createdAt'>]?: R[F] | undefined;
};

/** A patch whose record is stored but does not read as one (no positive `created_at`). */
class UnreadableRecordError extends Error {
  override readonly name = 'UnreadableRecordError';
}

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
  /** Changes only the fields each patch names, on the records as stored when the write runs. */
  patch: {
    areas(patches: readonly RecordPatch<Area>[]): Promise<SyncChange[]>;
    events(patches: readonly RecordPatch<Event>[]): Promise<SyncChange[]>;
    tasks(patches: readonly RecordPatch<Task>[]): Promise<SyncChange[]>;
    notes(patches: readonly RecordPatch<Note>[]): Promise<SyncChange[]>;
    links(patches: readonly RecordPatch<Link>[]): Promise<SyncChange[]>;
  };
}

/**
 * The row write of one patch: the stored row is read as its record, the patch
 * laid over it, and both mapped back, so a field that spans several columns
 * (an event's timing, a task's due) and values this build does not know come
 * out as the record mappers write them, and only columns the patch changed
 * differ from the base.
 */
function patchWrite<R extends { readonly id: string }>(
  table: string,
  patch: RecordPatch<R>,
  fromRow: (row: Row) => R | undefined,
  toRow: (record: R) => Row,
): RowWrite {
  return {
    table,
    row: { id: patch.id },
    edit(stored) {
      const current = fromRow(stored);
      if (current === undefined) throw new UnreadableRecordError(`the stored ${table} row ${patch.id} is not a record`);
      const base = toRow(current) as RowWrite['row'];
      const row = toRow({ ...current, ...patch }) as RowWrite['row'];
      const changesMore = Object.keys(row).some((column) => column !== 'updated_at' && row[column] !== base[column]);
      return { row: changesMore ? row : base, base };
    },
  };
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
  const patchOperation =
    <R extends { readonly id: string }>(table: string, fromRow: (row: Row) => R | undefined, toRow: (record: R) => Row) =>
    (patches: readonly RecordPatch<R>[]): Promise<SyncChange[]> =>
      engine.write(patches.map((patch) => patchWrite(table, patch, fromRow, toRow)));
  return {
    areas: operation('areas', areaToRow),
    events: operation('events', eventToRow),
    tasks: operation('tasks', taskToRow),
    notes: operation('notes', noteToRow),
    links: operation('links', linkToRow),
    patch: {
      areas: patchOperation('areas', areaFromRow, areaToRow),
      events: patchOperation('events', eventFromRow, eventToRow),
      tasks: patchOperation('tasks', taskFromRow, taskToRow),
      notes: patchOperation('notes', noteFromRow, noteToRow),
      links: patchOperation('links', linkFromRow, linkToRow),
    },
  };
}

/** The save interface over this window's sync engine, made once per engine. */
export function useSave(): SaveApi {
  const { sync } = useServices();
  return useMemo(() => createSaveApi(sync), [sync]);
}
