// Time ranges for the screens.
//
// A range is the half-open interval [start, end) of two instants. All-day
// items are placed on the viewer's local days (00:00 of the start date to 00:00
// of the exclusive end date, in the viewer's zone); timed items at their
// instants. A day is 23 or 25 hours long on a daylight-saving change.

import type { EventTiming } from '../data/records';
import { addDays, dateInZone } from './time';
import { dayStartIn } from './wall-clock';

export interface TimeRange {
  readonly start: number;
  readonly end: number;
}

export function dayRange(date: string, zone: string): TimeRange {
  return { start: dayStartIn(date, zone), end: dayStartIn(addDays(date, 1), zone) };
}

export function dateRangeInterval(first: string, last: string, zone: string): TimeRange {
  return { start: dayStartIn(first, zone), end: dayStartIn(addDays(last, 1), zone) };
}

export function timingBounds(timing: EventTiming, zone: string): TimeRange {
  if (timing.kind === 'timed') return { start: timing.start, end: timing.end };
  return { start: dayStartIn(timing.startDate, zone), end: dayStartIn(timing.endDate, zone) };
}

/** The first local day of a timing, seen from the viewer's zone. */
export function timingStartDate(timing: EventTiming, zone: string): string {
  return timing.kind === 'allDay' ? timing.startDate : dateInZone(timing.start, zone);
}

export function overlaps(a: TimeRange, b: TimeRange): boolean {
  return a.start < b.end && a.end > b.start;
}

export function timingTouchesDay(timing: EventTiming, date: string, zone: string): boolean {
  return overlaps(timingBounds(timing, zone), dayRange(date, zone));
}
