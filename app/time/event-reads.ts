// Which stored events a page of dates can show, as an SQL condition on the
// events table: a screen reads those rows instead of the whole table, and
// expansion (expand.ts) then picks the occurrences exactly.
//
// Every row of a repeating structure is read whatever its dates: series rows
// (a rule, supported or not), their exception rows (a series id; a deleted
// one gives its plain occurrence back) and series split off another. A single
// event is read when it is live and its stored times or dates come within two
// days of the range (zones shift a day either way, and an event without an
// end counts as ending at its start).

import type { SqlValue } from '../data/adapter';
import { addDays } from './time';

export const eventsBetween =
  '(rrule IS NOT NULL OR series_id IS NOT NULL OR split_from_id IS NOT NULL OR (deleted_at IS NULL AND (' +
  '(start_at < ? AND (end_at >= ? OR (end_at IS NULL AND start_at >= ?))) OR ' +
  '(start_date <= ? AND (end_date >= ? OR (end_date IS NULL AND start_date >= ?))))))';

/** The parameters of `eventsBetween` for the dates `first` to `last` (both shown). */
export function eventsBetweenParams(first: string, last: string): SqlValue[] {
  const from = Date.parse(`${addDays(first, -2)}T00:00:00Z`);
  const to = Date.parse(`${addDays(last, 3)}T00:00:00Z`);
  return [to, from, from, addDays(last, 2), addDays(first, -2), addDays(first, -2)];
}
