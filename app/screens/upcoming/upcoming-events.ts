// The events Upcoming reads: every repeating structure and the single events
// of its 90 days (`eventsBetween`). The rows read last are kept while the
// page is closed, with the changes heard since (`KeptRead`): opened again,
// the page reads only the events changed meanwhile, and maps only those to
// records; with none changed it reads nothing and finds the same records, so
// the occurrences worked out from them are taken as they were.

import type { DatabaseAdapter, DbRow } from '../../data/adapter';
import { KeptRead, readKeptRows } from '../../data/kept-read';
import { RecordMemo, useLiveQuery } from '../../data/live-query';
import { eventFromRow, type Event } from '../../data/records';
import { eventsBetween, eventsBetweenParams } from '../../time/event-reads';
import { addDays } from '../../time/time';
import { upcomingDays } from './upcoming-groups';

/** The records of the events the page read last: rows read again unchanged keep them. */
const eventRecords = new RecordMemo<Event>('events', eventFromRow);
const eventReads = new KeptRead<readonly DbRow[]>(['events']);

/** The event rows of `today`'s Upcoming, in stored order, each with its `rowid`. */
export async function readUpcomingEvents(db: DatabaseAdapter, today: string): Promise<readonly DbRow[]> {
  const params = eventsBetweenParams(today, addDays(today, upcomingDays + 1));
  return readKeptRows(db, eventReads, today, { table: 'events', where: eventsBetween, params });
}

/** The live events of `today`'s Upcoming, as records; undefined before the first read. */
export function useUpcomingEvents(today: string): Event[] | undefined {
  return useLiveQuery({
    tables: ['events'],
    key: today,
    load: async (db) => eventRecords.records(await readUpcomingEvents(db, today)),
  });
}
