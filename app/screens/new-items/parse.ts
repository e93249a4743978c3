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
// - Dates are read by the same phrases as the forms' date fields, so a word
//   counts as a weekday or a month only when it is the whole name or its usual
//   abbreviation ("Monitor logs" names no Monday).
// - A range whose end comes before its start on the clock ends the next day
//   (11pm-1am). A start without a marker takes the one that makes the shorter
//   range: 11-1pm is 11:00 to 13:00, 11-1am is 23:00 to 01:00.
// - Every pattern runs in time linear in the text: where two whitespace runs
//   meet in one pattern, the first is taken whole (a lookahead capture), so a
//   long run of blanks cannot make the search backtrack.

import type { EventTiming, TaskDue } from '../../data/records';
import { addDays, msPerMinute, todayInZone, toEpochMs } from '../../time/time';
import { weekdayIndex } from '../format/dates';
import { clockTime, datePhrases, nextWeekday, wallTime, weekdayOfWord, weekdayWord, type TimeOfDay } from '../format/entry';
import { weekdayCodes } from '../format/repeat-presets';

export { nextWeekday };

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

/** A longer duration would be no meeting but a misread number. */
const maxDurationMinutes = 365 * 1440;

const weekdayWords = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] as const;

interface TimeSpan {
  readonly start: TimeOfDay;
  readonly end?: TimeOfDay;
}

type RepeatWord = 'weekday' | 'day' | 'week' | 'month' | 'year' | (typeof weekdayWords)[number];

// ---------------------------------------------------------------- patterns

const kindPrefix = /^\s*\/(event|task|note|e|t|n)\s/i;
const areaPhrase = /\s#("[^"]+"|[\w-]+)/;
const dueMarker = /\s(?:due|by)\s/i;
const allDayMarker = /\sall[- ]day\s/i;
// "every weekdays", "every monthly" and "every weekend" take the further letters
// with the word; a weekday is its whole name or abbreviation, plural or not.
const repetition = new RegExp(`\\severy\\s+(?:(weekday|day|week|month|year)[a-z]*|${weekdayWord.replace('\\.?', 's?\\.?')})\\s`, 'i');
const duration = /\sfor\s+(\d+(?:\.\d+)?)\s*(h|hr|hrs|hours?|m|min|mins|minutes?)\s/i;

// Range with a marker: 3-4pm, 11am-1pm, 9:30 am to 1 pm, 9.30-11am. Groups: 1 start hour,
// 2 start minute, 4 start marker, 7 end hour, 8 end minute, 10 end marker;
// 3, 5, 6 and 9 hold whitespace runs taken whole.
const rangeWithMarker =
  /\s(\d{1,2})(?:[:.](\d{2}))?(?=(\s*))\3(am|pm)?(?=(\s*))\5(?:-|–|to)(?=(\s*))\6(\d{1,2})(?:[:.](\d{2}))?(?=(\s*))\9(am|pm)\s/i;
// 24-hour range: only a lower-case "to" separates.
const range24 = /\s(\d{1,2}):(\d{2})\s*(?:-|–|to)\s*(\d{1,2}):(\d{2})\s/;
// 9:30, 9:30pm, or with a marker 9.30am. Groups: 1 hour, then 2 and 3 after a colon, 4 and 5 after a dot.
const timeWithMinutes = /\s(?:at\s+)?(\d{1,2})(?::(\d{2})\s*(am|pm)?|\.(\d{2})\s*(am|pm))\s/i;
const hourWithMarker = /\s(?:at\s+)?(\d{1,2})\s*(am|pm)\s/i;
const noon = /\snoon\s/i;

// A date is any of the date phrases, between blanks.
const datePatterns = datePhrases.map(({ pattern, read }) => ({ pattern: new RegExp(`\\s(?:${pattern.source})\\s`, 'i'), read }));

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

/** Minutes from start to end on the clock, across midnight when the end comes first; an empty range counts as an hour. */
function spanMinutes(start: TimeOfDay, end: TimeOfDay): number {
  const minutes = (end.hour * 60 + end.minute - start.hour * 60 - start.minute + 1440) % 1440;
  return minutes === 0 ? 60 : minutes;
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
        const end = clockTime(m[7], m[8], m[10]);
        if (!end) return undefined;
        if (m[4] !== undefined) return spanOf(clockTime(m[1], m[2], m[4]), end);
        // A start without a marker takes the one that makes the shorter range.
        const same = clockTime(m[1], m[2], m[10]);
        const other = clockTime(m[1], m[2], m[10]!.toLowerCase() === 'pm' ? 'am' : 'pm');
        if (!same || !other) return spanOf(same ?? other, end);
        return spanOf(spanMinutes(other, end) < spanMinutes(same, end) ? other : same, end);
      },
    ],
    [
      range24,
      (m) => {
        const end = clockTime(m[3], m[4], undefined);
        return end && spanOf(clockTime(m[1], m[2], undefined), end);
      },
    ],
    [timeWithMinutes, (m) => spanOf(m[2] !== undefined ? clockTime(m[1], m[2], m[3]) : clockTime(m[1], m[4], m[5]))],
    [hourWithMarker, (m) => spanOf(clockTime(m[1], undefined, m[2]))],
    [noon, () => ({ start: { hour: 12, minute: 0 } })],
  ];
  for (const [pattern, read] of attempts) {
    const span = work.take(pattern, read);
    if (span) return span;
  }
  return undefined;
}

function readDate(work: WorkingText, todayDate: string): string | undefined {
  for (const { pattern, read } of datePatterns) {
    const date = work.take(pattern, (m) => read(m, { today: todayDate }));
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

/** Parses one line of quick-add text; call it only for text that is not blank. */
export function parseQuickAdd(input: { text: string; now: number; timeZone: string }): ParsedQuickAdd {
  const { timeZone } = input;
  const todayDate = todayInZone(input.now, timeZone);
  const work = new WorkingText(` ${input.text.trim()} `);

  const kindLetter = work.take(kindPrefix, (m) => m[1][0].toLowerCase());
  const areaName = work.take(areaPhrase, (m) => m[1].replaceAll('"', ''));
  const hasDueMarker = work.has(dueMarker);
  const isAllDay = work.has(allDayMarker);
  const repeatWord = work.take(repetition, (m) =>
    m[1] !== undefined ? (m[1].toLowerCase() as RepeatWord) : weekdayWords[weekdayOfWord(m[2]!)],
  );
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
      // An end before the start on the clock is on the next day; one equal to it makes an hour.
      const endMinutes = time.end.hour * 60 + time.end.minute;
      const startMinutes = time.start.hour * 60 + time.start.minute;
      end = toEpochMs(endMinutes < startMinutes ? addDays(date, 1) : date, wallTime(time.end), timeZone);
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
