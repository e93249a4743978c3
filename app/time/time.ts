// Date and time helpers of the planner.
//
// Instants are integer epoch milliseconds with an IANA zone beside them where
// the local time matters; dates are "YYYY-MM-DD" text and times of day "HH:mm"
// text, both comparable as text. Every conversion from a local time to an
// instant uses "compatible" disambiguation: a wall time inside a daylight-saving
// gap moves forward by the gap's length, a wall time that occurs twice takes
// the earlier instant.
//
// The conversions expect well-formed input and raise the date library's
// RangeError otherwise; user input goes through the validators first. Calendar
// arithmetic always goes through dates: `msPerDay` is a fixed length for
// margins and lead times only.

import { Temporal } from 'temporal-polyfill';
import { dateOfWall, instantToWall, wallOfDate } from './wall-clock';

export { isIsoDate, isTimeOfDay, isValidTimeZone } from '../data/calendar-checks';

const msPerSecond = 1000;
export const msPerMinute = 60 * msPerSecond;
export const msPerDay = 1440 * msPerMinute;

/** A date and wall-clock time without zone. */
export type LocalDateTime = Temporal.PlainDateTime;

export function localToEpochMs(local: LocalDateTime, zone: string): number {
  return local.toZonedDateTime(zone, { disambiguation: 'compatible' }).epochMilliseconds;
}

export function epochToLocal(at: number, zone: string): LocalDateTime {
  return Temporal.Instant.fromEpochMilliseconds(at).toZonedDateTimeISO(zone).toPlainDateTime();
}

export function toEpochMs(date: string, time: string, zone: string): number {
  return localToEpochMs(Temporal.PlainDate.from(date).toPlainDateTime(Temporal.PlainTime.from(time)), zone);
}

// Lists read the local date of every row they show: dates, times of day and
// date arithmetic go through the zone's kept offsets (wall-clock.ts), not a
// date object per call.

export function dateInZone(at: number, zone: string): string {
  return dateOfWall(instantToWall(at, zone));
}

/** The local time of day, seconds and milliseconds cut off. */
export function timeInZone(at: number, zone: string): string {
  const wall = instantToWall(at, zone);
  const minutes = Math.floor((wall - Math.floor(wall / msPerDay) * msPerDay) / msPerMinute);
  return `${pad2(Math.floor(minutes / 60))}:${pad2(minutes % 60)}`;
}

export function todayInZone(now: number, zone: string): string {
  return dateInZone(now, zone);
}

export function midnightOf(date: string): LocalDateTime {
  return Temporal.PlainDate.from(date).toPlainDateTime();
}

export function addDays(date: string, days: number): string {
  const wall = wallOfDate(date);
  if (wall === undefined) throw new RangeError(`invalid date: ${date}`);
  return dateOfWall(wall + days * msPerDay);
}

/** Whole days from a to b; negative when b is earlier. */
export function daysBetween(a: string, b: string): number {
  return Temporal.PlainDate.from(a).until(Temporal.PlainDate.from(b), { largestUnit: 'days' }).days;
}

/** The zone the platform's date formatting resolves for the user; never cached. */
export function systemTimeZone(): string {
  return new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}
