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

/** A calendar day in wall ms (time.ts's `msPerDay`; kept here, since time.ts reads its dates through this file). */
const msPerDay = 86_400_000;

/** The least and greatest UTC offsets of a zone over some stretch of time. */
export interface OffsetBounds {
  readonly least: number;
  readonly greatest: number;
}

/** A stretch of one offset; it is its own bounds, so a query inside one span makes no record. */
interface OffsetSpan extends OffsetBounds {
  readonly start: number;
  readonly end: number;
  readonly offset: number;
}

const offsetBoundsMargin = 4 * msPerDay;

/**
 * The offsets of one zone, read per UTC year and kept. The span used last is
 * tried first: an expansion converts runs of nearby times in one zone.
 */
export class ZoneClock {
  private readonly years = new Map<number, readonly OffsetSpan[]>();
  private readonly skippingYears = new Map<number, boolean>();
  private last: OffsetSpan | undefined;

  constructor(readonly zone: string) {}

  private spansOfYear(year: number): readonly OffsetSpan[] {
    const known = this.years.get(year);
    if (known) return known;
    const yearStart = utcMs(year, 1, 1);
    const yearEnd = utcMs(year + 1, 1, 1);
    const spans: OffsetSpan[] = [];
    let here = Temporal.Instant.fromEpochMilliseconds(yearStart).toZonedDateTimeISO(this.zone);
    let start = yearStart;
    for (;;) {
      const offset = here.offsetNanoseconds / 1e6;
      const next = here.getTimeZoneTransition('next');
      if (!next || next.epochMilliseconds >= yearEnd) {
        spans.push({ start, end: yearEnd, offset, least: offset, greatest: offset });
        break;
      }
      spans.push({ start, end: next.epochMilliseconds, offset, least: offset, greatest: offset });
      start = next.epochMilliseconds;
      here = next;
    }
    this.years.set(year, spans);
    return spans;
  }

  private spanAt(at: number): OffsetSpan {
    const last = this.last;
    if (last && at >= last.start && at < last.end) return last;
    const spans = this.spansOfYear(utcYearOf(at));
    let span = spans[spans.length - 1];
    for (const s of spans) {
      if (at < s.end) {
        span = s;
        break;
      }
    }
    this.last = span;
    return span;
  }

  /**
   * Whether the zone skips a whole calendar day between two instants: its
   * offset jumps forward by a day or more (Pacific/Apia at the end of 2011).
   */
  skipsDayBetween(from: number, to: number): boolean {
    const first = utcYearOf(from);
    const last = utcYearOf(to);
    for (let year = first; year <= last; year++) {
      let known = this.skippingYears.get(year);
      if (known === undefined) {
        const spans = this.spansOfYear(year);
        let previous = this.spansOfYear(year - 1).at(-1)!.offset;
        known = false;
        for (const span of spans) {
          if (span.offset - previous >= msPerDay) known = true;
          previous = span.offset;
        }
        this.skippingYears.set(year, known);
      }
      if (known) return true;
    }
    return false;
  }

  /**
   * The least and greatest UTC offsets the zone uses from four days before
   * `from` to four days after `to`. `wallToInstant` reads a wall time with an
   * offset in effect within two days of the instant it returns, so every
   * wall time whose instant lies in [from, to] lies in [from + least, to +
   * greatest]; the margin of four days also covers the instants of all-day
   * occurrences near a range, which are read at both of their ends.
   */
  offsetBounds(from: number, to: number): OffsetBounds {
    const low = from - offsetBoundsMargin;
    const high = to + offsetBoundsMargin;
    const span = this.spanAt(low);
    if (high < span.end) return span;
    let least = span.offset;
    let greatest = span.offset;
    for (let year = utcYearOf(span.end); year <= utcYearOf(high); year++) {
      for (const s of this.spansOfYear(year)) {
        if (s.start > high) break;
        if (s.end <= span.end) continue;
        least = Math.min(least, s.offset);
        greatest = Math.max(greatest, s.offset);
      }
    }
    return { least, greatest };
  }

  /** The zone's UTC offset in ms at an instant. */
  offsetAt(at: number): number {
    return this.spanAt(at).offset;
  }

  instantToWall(at: number): number {
    return at + this.spanAt(at).offset;
  }

  wallToInstant(wall: number): number {
    // Far from any offset change (two days either side) the answer is plain:
    // first with the span used last, then with the span the wall time falls
    // in when read with that span's offset.
    const last = this.last;
    if (last) {
      const guess = wall - last.offset;
      if (guess - 2 * msPerDay >= last.start && guess + 2 * msPerDay < last.end) return guess;
      const span = this.spanAt(guess);
      const near = wall - span.offset;
      if (near - 2 * msPerDay >= span.start && near + 2 * msPerDay < span.end) return near;
    }
    const before = this.offsetAt(wall - msPerDay);
    const after = this.offsetAt(wall + msPerDay);
    const early = wall - before;
    const late = wall - after;
    const earlyFits = this.offsetAt(early) === before;
    const lateFits = this.offsetAt(late) === after;
    if (earlyFits && lateFits) return Math.min(early, late);
    if (earlyFits) return early;
    if (lateFits) return late;
    // In a gap: read the wall time with the offset before the change, which
    // lands the same distance past the gap's end.
    return early;
  }
}

const clocks = new Map<string, ZoneClock>();

export function zoneClock(zone: string): ZoneClock {
  let clock = clocks.get(zone);
  if (!clock) {
    clock = new ZoneClock(zone);
    clocks.set(zone, clock);
  }
  return clock;
}

export function instantToWall(at: number, zone: string): number {
  return zoneClock(zone).instantToWall(at);
}

export function wallToInstant(wall: number, zone: string): number {
  return zoneClock(zone).wallToInstant(wall);
}

/** The UTC calendar year of an instant, as Date's getUTCFullYear gives it, without making a Date. */
export function utcYearOf(at: number): number {
  // Days since 1970 to a year of the proleptic Gregorian calendar, counted in
  // 400-year eras that start on 1 March of the year 0.
  const days = Math.floor(at / msPerDay) + 719468;
  const era = Math.floor(days / 146097);
  const dayOfEra = days - era * 146097;
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36524) - Math.floor(dayOfEra / 146096)) / 365,
  );
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  // Days from 1 March: January and February (306 days on) belong to the next year.
  return era * 400 + yearOfEra + (dayOfYear >= 306 ? 1 : 0);
}

/** Epoch ms of a UTC date and time; years 0–99 are taken literally. */
export function utcMs(year: number, month: number, day: number, hour = 0, minute = 0, second = 0, ms = 0): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, ms);
  return date.getTime();
}

const dateWalls = new Map<string, number | null>();

/** The wall time of 00:00 on a date, or nothing when the text is no real "YYYY-MM-DD" date. */
export function wallOfDate(date: string): number | undefined {
  let wall = dateWalls.get(date);
  if (wall === undefined) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
    const candidate = m ? utcMs(+m[1], +m[2], +m[3]) : undefined;
    wall = candidate !== undefined && dateOfWall(candidate) === date ? candidate : null;
    if (dateWalls.size >= 100_000) dateWalls.clear();
    dateWalls.set(date, wall);
  }
  return wall ?? undefined;
}

const twoDigits = Array.from({ length: 100 }, (_, n) => String(n).padStart(2, '0'));
const dateTexts = new Map<number, string>();
// Days since 1970 of 0000-01-01 and 9999-12-31, the years written with four digits.
const firstDayOfYear0 = -719528;
const lastDayOfYear9999 = 2932896;

/** The "YYYY-MM-DD" date of a wall time (of an instant in UTC). */
export function dateOfWall(wall: number): string {
  const day = Math.floor(wall / msPerDay);
  let text = dateTexts.get(day);
  if (text === undefined) {
    const iso = new Date(day * msPerDay).toISOString();
    text = iso.slice(0, iso.indexOf('T'));
    if (dateTexts.size >= 100_000) dateTexts.clear();
    dateTexts.set(day, text);
  }
  return text;
}

// Recurrence ids repeat on every render of a range; their texts are kept
// (bounded) per second.
const secondTexts = new Map<number, string>();

/** "YYYY-MM-DDTHH:MM:SSZ" of an instant, milliseconds cut. */
export function utcSecondsText(at: number): string {
  const second = Math.floor(at / 1000);
  let text = secondTexts.get(second);
  if (text === undefined) {
    const day = Math.floor(at / msPerDay);
    if (day < firstDayOfYear0 || day > lastDayOfYear9999) return `${new Date(at).toISOString().slice(0, -5)}Z`;
    const ofDay = second - day * 86400;
    text = `${dateOfWall(at)}T${twoDigits[Math.floor(ofDay / 3600)]}:${twoDigits[Math.floor(ofDay / 60) % 60]}:${twoDigits[ofDay % 60]}Z`;
    if (secondTexts.size >= 100_000) secondTexts.clear();
    secondTexts.set(second, text);
  }
  return text;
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
