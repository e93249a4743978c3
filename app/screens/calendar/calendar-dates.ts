// The dates a calendar view shows, and how its address steps.
//
// Everything here works on "YYYY-MM-DD" texts; weeks begin on Monday. A view
// is addressed as /calendar/<mode>/<date>; the date of a week address may be
// any day of that week, and is never moved to the Monday.

import { Temporal } from 'temporal-polyfill';
import { isCalendarAddress, type CalendarMode } from './route-checks';
import { addDays, isIsoDate } from '../../time/time';
import { weekdayIndex } from '../format/dates';

export type { CalendarMode } from './route-checks';

export const calendarViews: readonly { value: CalendarMode; label: string }[] = [
  { value: 'day', label: 'Day' },
  { value: 'week', label: 'Week' },
  { value: 'month', label: 'Month' },
];

export const monthChipLimit = 3;

/** The Monday on or before a date. */
export function startOfWeek(date: string): string {
  return addDays(date, -((weekdayIndex(date) + 6) % 7));
}

/** Monday to Sunday of the date's week. */
export function weekDates(date: string): string[] {
  const monday = startOfWeek(date);
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

/** Six weeks from the Monday on or before the first of the date's month. */
export function monthGridDates(date: string): string[] {
  const first = startOfWeek(`${date.slice(0, 8)}01`);
  return Array.from({ length: 42 }, (_, i) => addDays(first, i));
}

/** The first day of the month n months after the date's month. */
export function shiftMonth(date: string, n: number): string {
  return Temporal.PlainDate.from(`${date.slice(0, 8)}01`)
    .add({ months: n })
    .toString();
}

/** The dates one view shows for its address date. */
export function viewDates(mode: CalendarMode, date: string): string[] {
  if (mode === 'day') return [date];
  if (mode === 'week') return weekDates(date);
  return monthGridDates(date);
}

/** The address date after Previous (-1) or Next (+1). */
export function stepDate(mode: CalendarMode, date: string, direction: 1 | -1): string {
  if (mode === 'day') return addDays(date, direction);
  if (mode === 'week') return addDays(date, 7 * direction);
  return shiftMonth(date, direction);
}

export function calendarPath(mode: CalendarMode, date: string): string {
  return `/calendar/${mode}/${date}`;
}

/**
 * The view an address names, or nothing when its mode is unknown or its date
 * is not a real calendar date (2026-3-11, 2026-02-30).
 */
export function readCalendarAddress(mode: string, date: string): { mode: CalendarMode; date: string } | undefined {
  return isCalendarAddress(mode, date) && isIsoDate(date) ? { mode: mode as CalendarMode, date } : undefined;
}
