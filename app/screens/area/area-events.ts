// An area's upcoming events: the next 60 days, one row per series.
//
// Working out each series' next occurrence, and reading every repeating
// series of the area, grow with the planner's events. The rows read last
// are kept while the page is closed, with the changes heard since
// (`KeptRead`): opened again on the same area and day, the page reads only
// the events changed meanwhile, and nothing when none changed; it then finds
// the same records and takes the occurrences as they were.

import type { DatabaseAdapter, DbRow } from '../../data/adapter';
import { KeptRead, readKeptRows } from '../../data/kept-read';
import { RecordMemo, useLiveQuery } from '../../data/live-query';
import { eventFromRow, type Event } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import { eventsBetween, eventsBetweenParams } from '../../time/event-reads';
import { addDays } from '../../time/time';
import { nextOccurrences } from '../upcoming/upcoming-groups';

export const areaUpcomingDays = 60;

/** The events that may show on the area's page (exception rows come along whatever their area, see `areaUpcomingEvents`). */
const areaEvents = `${eventsBetween} AND (area_id = ? OR series_id IS NOT NULL)`;

const eventRecords = new RecordMemo<Event>('events', eventFromRow);
const eventReads = new KeptRead<readonly DbRow[]>(['events']);

/** The event rows the page of `areaId` shows on `today`, in stored order, each with its `rowid`. */
export async function readAreaEvents(db: DatabaseAdapter, areaId: string, today: string): Promise<readonly DbRow[]> {
  const params = [...eventsBetweenParams(today, addDays(today, areaUpcomingDays + 1)), areaId];
  const key = `${areaId}|${today}`;
  return readKeptRows(db, eventReads, key, { table: 'events', where: areaEvents, params });
}

/** The live events of the page of `areaId` on `today`, as records; undefined before the first read. */
export function useAreaEvents(areaId: string, today: string): Event[] | undefined {
  return useLiveQuery({
    tables: ['events'],
    key: `${areaId}|${today}`,
    load: async (db) => eventRecords.records(await readAreaEvents(db, areaId, today)),
  });
}

export function areaUpcomingEvents(input: { events: readonly Event[]; areaId: string; today: string; timeZone: string }): Occurrence[] {
  const { areaId } = input;
  // Exception rows come along whatever their area: an occurrence is the
  // area's when the row that shows it (series or exception) is.
  const rows = input.events.filter((e) => e.areaId === areaId || e.seriesId !== undefined);
  return nextOccurrences({ events: rows, first: input.today, days: areaUpcomingDays + 1, timeZone: input.timeZone }).filter(
    (o) => o.event.areaId === areaId,
  );
}

let lastOccurrences: { events: readonly Event[]; areaId: string; today: string; timeZone: string; occurrences: Occurrence[] } | undefined;

/** `areaUpcomingEvents`, taken from the last time when the records, the area, the day and the zone are the same. */
export function keptAreaOccurrences(input: { events: readonly Event[]; areaId: string; today: string; timeZone: string }): Occurrence[] {
  const last = lastOccurrences;
  if (
    last &&
    last.areaId === input.areaId &&
    last.today === input.today &&
    last.timeZone === input.timeZone &&
    sameRecords(last.events, input.events)
  )
    return last.occurrences;
  const occurrences = areaUpcomingEvents(input);
  lastOccurrences = { ...input, occurrences };
  return occurrences;
}

function sameRecords(a: readonly Event[], b: readonly Event[]): boolean {
  return a === b || (a.length === b.length && a.every((event, i) => event === b[i]));
}
