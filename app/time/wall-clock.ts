// Wall-clock times as numbers, for the hot paths of series expansion.
//
// A wall time ("wall ms") is a local date-time encoded as the epoch
// milliseconds of the same fields read in UTC: 2024-03-31 02:30 is
// Date.UTC(2024, 2, 31, 2, 30) whatever the zone. Calendar days are exactly
// `msPerDay` apart in this encoding, because it has no daylight saving.
//
// Turning a wall time into an instant needs the zone's UTC offsets. They are
// read once per zone and UTC year from the date library (its transition
// search) and kept, so one expansion converts thousands of occurrences without
// building a date object for each. `wallToInstant` follows the date library's
// "compatible" rule exactly: a wall time in a gap moves forward by the gap, a
// repeated wall time takes its earlier instant. It assumes at most one offset
// change within a day of the wall time, as the date library itself does.

import { Temporal } from 'temporal-polyfill';
import { msPerDay } from './time';

interface OffsetSpan {
  readonly start: number;
  readonly end: number;
  readonly offset: number;
}

const spansByZone = new Map<string, Map<number, readonly OffsetSpan[]>>();

function spansOfYear(zone: string, year: number): readonly OffsetSpan[] {
  let years = spansByZone.get(zone);
  if (!years) {
    years = new Map();
    spansByZone.set(zone, years);
  }
  const known = years.get(year);
  if (known) return known;
  const yearStart = utcMs(year, 1, 1);
  const yearEnd = utcMs(year + 1, 1, 1);
  const spans: OffsetSpan[] = [];
  let here = Temporal.Instant.fromEpochMilliseconds(yearStart).toZonedDateTimeISO(zone);
  let start = yearStart;
  for (;;) {
    const offset = here.offsetNanoseconds / 1e6;
    const next = here.getTimeZoneTransition('next');
    if (!next || next.epochMilliseconds >= yearEnd) {
      spans.push({ start, end: yearEnd, offset });
      break;
    }
    spans.push({ start, end: next.epochMilliseconds, offset });
    start = next.epochMilliseconds;
    here = next;
  }
  years.set(year, spans);
  return spans;
}

/** The zone's UTC offset in ms at an instant. */
export function offsetAt(at: number, zone: string): number {
  const spans = spansOfYear(zone, new Date(at).getUTCFullYear());
  for (const span of spans) if (at < span.end) return span.offset;
  return spans[spans.length - 1].offset;
}

export function instantToWall(at: number, zone: string): number {
  return at + offsetAt(at, zone);
}

export function wallToInstant(wall: number, zone: string): number {
  const before = offsetAt(wall - msPerDay, zone);
  const after = offsetAt(wall + msPerDay, zone);
  const early = wall - before;
  const late = wall - after;
  const earlyFits = offsetAt(early, zone) === before;
  const lateFits = offsetAt(late, zone) === after;
  if (earlyFits && lateFits) return Math.min(early, late);
  if (earlyFits) return early;
  if (lateFits) return late;
  // In a gap: read the wall time with the offset before the change, which
  // lands the same distance past the gap's end.
  return early;
}

/** Epoch ms of a UTC date and time; years 0–99 are taken literally. */
export function utcMs(year: number, month: number, day: number, hour = 0, minute = 0, second = 0, ms = 0): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, ms);
  return date.getTime();
}

/** The wall time of 00:00 on a date, or nothing when the text is no real "YYYY-MM-DD" date. */
export function wallOfDate(date: string): number | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return undefined;
  const wall = utcMs(+m[1], +m[2], +m[3]);
  return dateOfWall(wall) === date ? wall : undefined;
}

/** The "YYYY-MM-DD" date of a wall time. */
export function dateOfWall(wall: number): string {
  return new Date(wall).toISOString().slice(0, 10);
}

export function wallOfLocal(local: Temporal.PlainDateTime): number {
  return utcMs(local.year, local.month, local.day, local.hour, local.minute, local.second, local.millisecond);
}

export function localOfWall(wall: number): Temporal.PlainDateTime {
  return Temporal.Instant.fromEpochMilliseconds(wall).toZonedDateTimeISO('UTC').toPlainDateTime();
}

// 00:00 of a date in a zone; asked for the same few dates over and over by the
// overlap tests of all-day items, so the answers are kept (bounded).
const dayStarts = new Map<string, number>();
const dayStartLimit = 20000;

export function dayStartIn(date: string, zone: string): number {
  const key = `${zone} ${date}`;
  const known = dayStarts.get(key);
  if (known !== undefined) return known;
  const wall = wallOfDate(date);
  if (wall === undefined) throw new RangeError(`invalid date: ${date}`);
  const at = wallToInstant(wall, zone);
  if (dayStarts.size >= dayStartLimit) dayStarts.clear();
  dayStarts.set(key, at);
  return at;
}
