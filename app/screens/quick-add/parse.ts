// The quick-add grammar: one line of free text into a note, a task or an event.
//
// The text goes through a fixed sequence of stripping steps. Each step looks
// for one kind of phrase (kind prefix, area, due marker, all-day marker,
// repetition, duration, time, date), takes the leftmost such phrase out of the
// working text (the whole matched stretch, with the whitespace it consumed,
// becomes one blank) and remembers what it said. Further phrases of the same
// kind stay in the text and end up in the title. A short decision list then
// picks note, event or task and fills in the defaults.
//
// Rules that keep the result sound:
// - A phrase whose numbers make no real time or date (25:00, 13:00pm, 9:75,
//   feb 30, 2/30, 2026-13-01), a zero-length duration, or a count that would
//   leave the supported years is not recognised: it stays in the title, and the
//   step looks for its next phrase. So nothing is ever built from an
//   impossible date or time, and parsing never throws.
// - A week or month repetition takes its day from the item's date (today when
//   the text names none), and a repeating event starts on one of its own
//   occurrences: a weekday-bound rule moves the event forward to its first day.
// - Every pattern runs in time linear in the text: where two whitespace runs
//   meet in one pattern, the first is taken whole (a lookahead capture), so a
//   long run of blanks cannot make the search backtrack.

import type { EventTiming, TaskDue } from '../../data/records';
import { addDays, isIsoDate, msPerMinute, todayInZone, toEpochMs } from '../../time/time';
import { weekdayIndex } from '../format/dates';
import { weekdayCodes } from '../format/repeat-presets';

export type ParsedQuickAdd =
  | { readonly kind: 'note'; readonly title: string; readonly areaName?: string }
  | {
      readonly kind: 'task';
      readonly title: string;
      readonly due?: TaskDue;
      readonly recurrence?: string;
      readonly areaName?: string;
    }
  | {
      readonly kind: 'event';
      readonly title: string;
      readonly timing: EventTiming;
      readonly recurrence?: string;
      readonly areaName?: string;
    };

/** The longest line the quick-add fields take. */
export const quickAddMaxLength = 500;

/** Dates the parser yields; the day after the last still has a four-digit year. */
const firstSupportedDate = '0001-01-01';
const lastSupportedDate = '9998-12-31';
/** A longer duration would be no meeting but a misread number. */
const maxDurationMinutes = 365 * 1440;

const weekdayWords = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] as const;
const monthWords = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'] as const;

interface TimeOfDay {
  readonly hour: number;
  readonly minute: number;
}

interface TimeSpan {
  readonly start: TimeOfDay;
  readonly end?: TimeOfDay;
}

type RepeatWord = 'weekday' | 'day' | 'week' | 'month' | 'year' | (typeof weekdayWords)[number];

/** The date `weekday` (0 = Sunday) on or after `start`; a week later instead of today with `isNext`. */
export function nextWeekday(start: string, weekday: number, isNext: boolean): string {
  let days = (weekday - weekdayIndex(start) + 7) % 7;
  if (days === 0 && isNext) days = 7;
  return addDays(start, days);
}

// ---------------------------------------------------------------- patterns

const kindPrefix = /^\s*\/(event|task|note|e|t|n)\s/i;
const areaPhrase = /\s#("[^"]+"|[\w-]+)/;
const dueMarker = /\s(?:due|by)\s/i;
const allDayMarker = /\sall[- ]day\s/i;
const repetition = /\severy\s+(weekday|day|week|month|year|sun|mon|tue|wed|thu|fri|sat)[a-z]*\s/i;
const duration = /\sfor\s+(\d+(?:\.\d+)?)\s*(h|hr|hrs|hours?|m|min|mins|minutes?)\s/i;

// Range with a marker: 3-4pm, 11am-1pm, 9:30 am to 1 pm. Groups: 1 start hour,
// 2 start minute, 4 start marker, 7 end hour, 8 end minute, 10 end marker;
// 3, 5, 6 and 9 hold whitespace runs taken whole.
const rangeWithMarker =
  /\s(\d{1,2})(?::(\d{2}))?(?=(\s*))\3(am|pm)?(?=(\s*))\5(?:-|–|to)(?=(\s*))\6(\d{1,2})(?::(\d{2}))?(?=(\s*))\9(am|pm)\s/i;
// 24-hour range: only a lower-case "to" separates.
const range24 = /\s(\d{1,2}):(\d{2})\s*(?:-|–|to)\s*(\d{1,2}):(\d{2})\s/;
const timeWithMinutes = /\s(?:at\s+)?(\d{1,2}):(\d{2})\s*(am|pm)?\s/i;
const hourWithMarker = /\s(?:at\s+)?(\d{1,2})\s*(am|pm)\s/i;
const noon = /\snoon\s/i;

const isoDate = /\s(\d{4}-\d{2}-\d{2})\s/;
const tomorrow = /\s(?:tomorrow|tmrw)\s/i;
const today = /\s(?:today|tonight)\s/i;
const inDays = /\sin\s+(\d+)\s*(days?|weeks?)\s/i;
const weekdayPhrase = /\s(next\s+)?(sun|mon|tue|wed|thu|fri|sat)[a-z]*\s/i;
const monthDay = /\s(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s+(\d{1,2})(?:st|nd|rd|th)?\s/i;
const numericDate = /\s(\d{1,2})\/(\d{1,2})\s/;

const trailingWord = /\s+(at|on|for|by|due|from|to)$/i;
const leadingWord = /^(at|on)\s+/i;

// ---------------------------------------------------------------- working text

/** The text being stripped, one phrase at a time. */
class WorkingText {
  constructor(public text: string) {}

  /**
   * Takes out the leftmost match of `pattern` that `read` accepts (returns a
   * value for), leaving one blank in its place. A match `read` refuses stays
   * in the text and the search goes on from the next position.
   */
  take<T>(pattern: RegExp, read: (match: RegExpExecArray) => T | undefined): T | undefined {
    const search = new RegExp(pattern.source, `${pattern.flags}g`);
    let from = 0;
    while (from <= this.text.length) {
      search.lastIndex = from;
      const match = search.exec(this.text);
      if (!match) return undefined;
      const value = read(match);
      if (value !== undefined) {
        this.text = `${this.text.slice(0, match.index)} ${this.text.slice(match.index + match[0].length)}`;
        return value;
      }
      from = match.index + 1;
    }
    return undefined;
  }

  /** Takes out the leftmost match, if any. */
  has(pattern: RegExp): boolean {
    return this.take(pattern, () => true) === true;
  }
}

// ---------------------------------------------------------------- readers

function isSupportedDate(date: string): boolean {
  return isIsoDate(date) && date >= firstSupportedDate && date <= lastSupportedDate;
}

/** The 12-hour marker rule; a time only when the result is a real time of day. */
function timeOf(hourText: string, minuteText: string | undefined, marker: string | undefined): TimeOfDay | undefined {
  let hour = Number(hourText);
  const minute = minuteText === undefined ? 0 : Number(minuteText);
  const m = marker?.toLowerCase();
  if (m === 'pm' && hour !== 12) hour += 12;
  if (m === 'am' && hour === 12) hour = 0;
  return hour < 24 && minute < 60 ? { hour, minute } : undefined;
}

function spanOf(start: TimeOfDay | undefined, end?: TimeOfDay | undefined): TimeSpan | undefined {
  if (!start) return undefined;
  if (end === undefined) return { start };
  return { start, end };
}

function readTime(work: WorkingText): TimeSpan | undefined {
  const attempts: [RegExp, (m: RegExpExecArray) => TimeSpan | undefined][] = [
    [
      rangeWithMarker,
      (m) => {
        const end = timeOf(m[7], m[8], m[10]);
        if (!end) return undefined;
        if (m[4] !== undefined) return spanOf(timeOf(m[1], m[2], m[4]), end);
        // A start without a marker takes the one that puts it before the end: 11-1pm is 11:00 to 13:00.
        const isBeforeEnd = (time: TimeOfDay | undefined) =>
          time !== undefined && time.hour * 60 + time.minute < end.hour * 60 + end.minute;
        const same = timeOf(m[1], m[2], m[10]);
        const other = timeOf(m[1], m[2], m[10]!.toLowerCase() === 'pm' ? 'am' : 'pm');
        return spanOf(isBeforeEnd(same) || !isBeforeEnd(other) ? same : other, end);
      },
    ],
    [
      range24,
      (m) => {
        const end = timeOf(m[3], m[4], undefined);
        return end && spanOf(timeOf(m[1], m[2], undefined), end);
      },
    ],
    [timeWithMinutes, (m) => spanOf(timeOf(m[1], m[2], m[3]))],
    [hourWithMarker, (m) => spanOf(timeOf(m[1], undefined, m[2]))],
    [noon, () => ({ start: { hour: 12, minute: 0 } })],
  ];
  for (const [pattern, read] of attempts) {
    const span = work.take(pattern, read);
    if (span) return span;
  }
  return undefined;
}

/** Month and day in this year, or in the next one when that date has passed. */
function upcomingMonthDay(month: number, day: number, todayDate: string): string | undefined {
  const monthDayText = `${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
  const year = Number(todayDate.slice(0, 4));
  let candidate = `${String(year).padStart(4, '0')}-${monthDayText}`;
  if (candidate < todayDate) candidate = `${String(year + 1).padStart(4, '0')}-${monthDayText}`;
  return isSupportedDate(candidate) ? candidate : undefined;
}

/** Today plus a count of days, when the result stays within the supported dates. */
function daysAfter(todayDate: string, days: number): string | undefined {
  // Beyond this the result leaves the supported years whatever today is.
  if (!Number.isSafeInteger(days) || days > 4_000_000) return undefined;
  const date = addDays(todayDate, days);
  return isSupportedDate(date) ? date : undefined;
}

function readDate(work: WorkingText, todayDate: string): string | undefined {
  const attempts: [RegExp, (m: RegExpExecArray) => string | undefined][] = [
    [isoDate, (m) => (isSupportedDate(m[1]) ? m[1] : undefined)],
    [tomorrow, () => daysAfter(todayDate, 1)],
    [today, () => todayDate],
    [inDays, (m) => daysAfter(todayDate, Number(m[1]) * (m[2].toLowerCase().startsWith('w') ? 7 : 1))],
    [weekdayPhrase, (m) => nextWeekday(todayDate, weekdayWords.indexOf(m[2].toLowerCase() as never), m[1] !== undefined)],
    [monthDay, (m) => upcomingMonthDay(monthWords.indexOf(m[1].toLowerCase() as never) + 1, Number(m[2]), todayDate)],
    [numericDate, (m) => upcomingMonthDay(Number(m[1]), Number(m[2]), todayDate)],
  ];
  for (const [pattern, read] of attempts) {
    const date = work.take(pattern, read);
    if (date !== undefined) return date;
  }
  return undefined;
}

function readDuration(m: RegExpExecArray): number | undefined {
  const amount = Number(m[1]) * (m[2].toLowerCase().startsWith('h') ? 60 : 1);
  const minutes = Math.floor(amount + 0.5);
  return minutes >= 1 && minutes <= maxDurationMinutes ? minutes : undefined;
}

// ---------------------------------------------------------------- repetition

/** The rule of a repetition word, with the item's date (or today) as its start. */
function ruleOf(word: RepeatWord, startDate: string): string {
  switch (word) {
    case 'weekday':
      return 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR';
    case 'day':
      return 'FREQ=DAILY';
    case 'week':
      return `FREQ=WEEKLY;BYDAY=${weekdayCodes[weekdayIndex(startDate)]}`;
    case 'month':
      return `FREQ=MONTHLY;BYMONTHDAY=${Number(startDate.slice(8, 10))}`;
    case 'year':
      return 'FREQ=YEARLY';
    default:
      return `FREQ=WEEKLY;BYDAY=${weekdayCodes[weekdayWords.indexOf(word)]}`;
  }
}

/** The weekdays (0 = Sunday) a repetition is bound to, or nothing when any day serves. */
function boundWeekdays(word: RepeatWord): readonly number[] | undefined {
  if (word === 'weekday') return [1, 2, 3, 4, 5];
  const index = weekdayWords.indexOf(word as (typeof weekdayWords)[number]);
  return index >= 0 ? [index] : undefined;
}

/** The first date on or after `date` that falls on one of the weekdays. */
function firstOnWeekdays(date: string, weekdays: readonly number[]): string {
  const from = weekdayIndex(date);
  const days = Math.min(...weekdays.map((w) => (w - from + 7) % 7));
  return addDays(date, days);
}

// ---------------------------------------------------------------- title

function titleOf(rest: string): string {
  const title = rest.replace(/\s+/g, ' ').trim().replace(trailingWord, '').replace(leadingWord, '').trim();
  return title.replace(/^./u, (first) => first.toUpperCase());
}

// ---------------------------------------------------------------- parse

function wallTime(time: TimeOfDay): string {
  return `${String(time.hour).padStart(2, '0')}:${String(time.minute).padStart(2, '0')}`;
}

/** Parses one line of quick-add text; call it only for text that is not blank. */
export function parseQuickAdd(input: { text: string; now: number; timeZone: string }): ParsedQuickAdd {
  const { timeZone } = input;
  const todayDate = todayInZone(input.now, timeZone);
  const work = new WorkingText(` ${input.text.trim()} `);

  const kindLetter = work.take(kindPrefix, (m) => m[1][0].toLowerCase());
  const areaName = work.take(areaPhrase, (m) => m[1].replaceAll('"', ''));
  const hasDueMarker = work.has(dueMarker);
  const isAllDay = work.has(allDayMarker);
  const repeatWord = work.take(repetition, (m) => m[1].toLowerCase() as RepeatWord);
  const durationMinutes = work.take(duration, readDuration);
  const time = readTime(work);
  const namedDate = readDate(work, todayDate);
  const impliedDate =
    repeatWord !== undefined && weekdayWords.includes(repeatWord as never)
      ? nextWeekday(todayDate, weekdayWords.indexOf(repeatWord as never), false)
      : undefined;
  const itemDate = namedDate ?? impliedDate;
  const title = titleOf(work.text);
  const area = areaName === undefined ? {} : { areaName };

  if (kindLetter === 'n') return { kind: 'note', title: title || 'Untitled', ...area };

  const recurrenceFor = (date: string) => (repeatWord === undefined ? {} : { recurrence: ruleOf(repeatWord, date) });
  const isEvent =
    kindLetter === 'e' || (kindLetter === undefined && !hasDueMarker && (time !== undefined || durationMinutes !== undefined || isAllDay));

  if (isEvent) {
    let date = itemDate ?? todayDate;
    const weekdays = repeatWord === undefined ? undefined : boundWeekdays(repeatWord);
    if (weekdays) date = firstOnWeekdays(date, weekdays);
    const eventTitle = title || 'New event';
    if (time === undefined && durationMinutes === undefined) {
      const timing: EventTiming = { kind: 'allDay', startDate: date, endDate: addDays(date, 1) };
      return { kind: 'event', title: eventTitle, timing, ...recurrenceFor(date), ...area };
    }
    const start = toEpochMs(date, time ? wallTime(time.start) : '09:00', timeZone);
    let end: number;
    if (time?.end) {
      end = toEpochMs(date, wallTime(time.end), timeZone);
      if (end <= start) end = start + 60 * msPerMinute;
    } else {
      end = start + (durationMinutes ?? 60) * msPerMinute;
    }
    const timing: EventTiming = { kind: 'timed', start, end, timeZone };
    return { kind: 'event', title: eventTitle, timing, ...recurrenceFor(date), ...area };
  }

  const taskTitle = title || 'New task';
  let due: TaskDue | undefined;
  if (time) due = { kind: 'time', at: toEpochMs(itemDate ?? todayDate, wallTime(time.start), timeZone), timeZone };
  else if (itemDate !== undefined) due = { kind: 'date', date: itemDate };
  return {
    kind: 'task',
    title: taskTitle,
    ...(due ? { due } : {}),
    ...recurrenceFor(itemDate ?? todayDate),
    ...area,
  };
}
