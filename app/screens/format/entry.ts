// Reading the dates and times a person types. Quick add and the detail
// forms' fields read dates through the one list of phrases below, so a date
// that one of them takes the other takes too, with the same meaning:
//
//   2026-03-11, 2026-3-9          the date as written
//   today, tonight, tomorrow, tmrw
//   in 3 days, in 2 weeks
//   friday, fri, next fri         the next such day, today included; with
//                                 "next", a week later instead of today
//   Mar 11, March 11th, Sept. 12, Mar 11, 2026
//   11 March, 3rd march 2027
//   12/20                         month, then day
//
// Only whole weekday and month names and their usual abbreviations count:
// "Monitor" is no Monday and "maybe 5" no May 5. A date without its year is
// the next such date from today (today included), unless the reader is given
// a year to put it in (a field that already holds a date keeps its year).
// Numbers that make no real date (feb 30, 2/30, 2026-13-01) are no date.
//
// Times: the marker rule turns "9pm" into 21:00 and "12am" into 00:00; with a
// marker the hour runs from 1 to 12. A field takes any way of writing a time
// ("9:30 AM", "9.30pm", "21:30", "930", "noon", "at 5pm"); running text
// needs a colon or a marker to tell a time from a number.

import { addDays, isIsoDate } from '../../time/time';
import { weekdayIndex } from './dates';

/** Dates the readers yield; the day after the last still has a four-digit year. */
const firstSupportedDate = '0001-01-01';
const lastSupportedDate = '9998-12-31';

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

const weekdayNames = 'sunday|monday|tuesday|wednesday|thursday|friday|saturday|sun|mon|tues|tue|wed|thurs|thur|thu|fri|sat';
const monthNames =
  'january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec';
const weekdayStems = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];
const monthStems = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

/** A whole weekday name or abbreviation, with an optional full stop. Its one group is the word. */
export const weekdayWord = `(${weekdayNames})\\.?`;

/** 0 (Sunday) to 6 of a word that `weekdayWord` matched. */
export function weekdayOfWord(word: string): number {
  return weekdayStems.indexOf(word.slice(0, 3).toLowerCase());
}

function monthOfWord(word: string): number {
  return monthStems.indexOf(word.slice(0, 3).toLowerCase()) + 1;
}

/** The date `weekday` (0 = Sunday) on or after `start`; a week later instead of today with `isNext`. */
export function nextWeekday(start: string, weekday: number, isNext: boolean): string {
  let days = (weekday - weekdayIndex(start) + 7) % 7;
  if (days === 0 && isNext) days = 7;
  return addDays(start, days);
}

export function isSupportedDate(date: string): boolean {
  return isIsoDate(date) && date >= firstSupportedDate && date <= lastSupportedDate;
}

/** What a date is read against: today, and the year a date typed without one goes in. */
export interface DateBasis {
  readonly today: string;
  readonly year?: number;
}

function dateOf(year: number, month: number, day: number): string | undefined {
  const date = `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
  return isSupportedDate(date) ? date : undefined;
}

/** A month and day: in the given year, else the next such date from today. */
function dateInYear(month: number, day: number, yearText: string | undefined, basis: DateBasis): string | undefined {
  if (yearText !== undefined) return dateOf(Number(yearText), month, day);
  if (basis.year !== undefined) return dateOf(basis.year, month, day);
  const year = Number(basis.today.slice(0, 4));
  const candidate = `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
  return dateOf(candidate < basis.today ? year + 1 : year, month, day);
}

/** Today plus a count of days, when the result stays within the supported dates. */
export function daysAfter(today: string, days: number): string | undefined {
  // Beyond this the result leaves the supported years whatever today is.
  if (!Number.isSafeInteger(days) || days > 4_000_000) return undefined;
  const date = addDays(today, days);
  return isSupportedDate(date) ? date : undefined;
}

/**
 * One way of writing a date: a pattern (case ignored, no borders: the
 * caller adds them) and the date that a match names. A match whose numbers
 * make no real date gives undefined.
 */
export interface DatePhrase {
  readonly pattern: RegExp;
  readonly read: (match: RegExpExecArray, basis: DateBasis) => string | undefined;
}

const ordinal = '(?:st|nd|rd|th)?';
const yearAfter = '(?:,?\\s+(\\d{4}))?';

/** The ways of writing a date, in the order they are tried. */
export const datePhrases: readonly DatePhrase[] = [
  {
    pattern: /(\d{4})-(\d{1,2})-(\d{1,2})/i,
    read: (m, _basis) => dateOf(Number(m[1]), Number(m[2]), Number(m[3])),
  },
  { pattern: /(?:tomorrow|tmrw)/i, read: (_m, basis) => daysAfter(basis.today, 1) },
  { pattern: /(?:today|tonight)/i, read: (_m, basis) => basis.today },
  {
    pattern: /in\s+(\d+)\s*(days?|weeks?)/i,
    read: (m, basis) => daysAfter(basis.today, Number(m[1]) * (m[2]!.toLowerCase().startsWith('w') ? 7 : 1)),
  },
  {
    pattern: new RegExp(`(next\\s+)?${weekdayWord}`, 'i'),
    read: (m, basis) => nextWeekday(basis.today, weekdayOfWord(m[2]!), m[1] !== undefined),
  },
  {
    pattern: new RegExp(`(${monthNames})\\.?\\s+(\\d{1,2})${ordinal}${yearAfter}`, 'i'),
    read: (m, basis) => dateInYear(monthOfWord(m[1]!), Number(m[2]), m[3], basis),
  },
  {
    pattern: new RegExp(`(\\d{1,2})${ordinal}\\s+(${monthNames})\\.?${yearAfter}`, 'i'),
    read: (m, basis) => dateInYear(monthOfWord(m[2]!), Number(m[1]), m[3], basis),
  },
  { pattern: /(\d{1,2})\/(\d{1,2})/i, read: (m, basis) => dateInYear(Number(m[1]), Number(m[2]), undefined, basis) },
];

/** Each date phrase as the whole of a text. */
const wholeDatePhrases = datePhrases.map(({ pattern, read }) => ({ pattern: new RegExp(`^(?:${pattern.source})$`, 'i'), read }));
/** A weekday in front of a date, as in "Wed, Mar 11, 2026": read past, not checked. */
const leadingWeekday = new RegExp(`^${weekdayWord},?\\s+(?=\\S)`, 'i');

/** "YYYY-MM-DD", or "" for empty text, or undefined for text that is no date. */
export function readDate(text: string, basis: DateBasis): string | undefined {
  const written = text.trim().replace(/\s+/g, ' ');
  if (written === '') return '';
  for (const candidate of [written, written.replace(leadingWeekday, '')]) {
    for (const { pattern, read } of wholeDatePhrases) {
      const match = pattern.exec(candidate);
      if (match) return read(match, basis);
    }
  }
  return undefined;
}

// ---------------------------------------------------------------- times

export interface TimeOfDay {
  readonly hour: number;
  readonly minute: number;
}

/**
 * The marker rule: pm adds 12 to any hour but 12, am turns 12 into 0; a time
 * only when the result is a real time of day (with a marker, hours 1 to 12).
 */
export function clockTime(hourText: string, minuteText: string | undefined, marker: string | undefined): TimeOfDay | undefined {
  let hour = Number(hourText);
  const minute = minuteText === undefined ? 0 : Number(minuteText);
  if (minute > 59) return undefined;
  const m = marker?.[0]?.toLowerCase();
  if (m === undefined) return hour < 24 ? { hour, minute } : undefined;
  if (hour < 1 || hour > 12) return undefined;
  hour = (hour % 12) + (m === 'p' ? 12 : 0);
  return { hour, minute };
}

/** "HH:mm" */
export function wallTime(time: TimeOfDay): string {
  return `${pad(time.hour)}:${pad(time.minute)}`;
}

/** "HH:mm", or "" for empty text, or undefined for text that is no time of day. */
export function readTime(text: string): string | undefined {
  const written = text.trim().toLowerCase().replace(/\s+/g, ' ').replace(/^at /, '');
  if (written === '') return '';
  if (written === 'noon') return '12:00';
  if (written === 'midnight') return '00:00';
  const match = /^(\d{1,2})(?:[:.h]?(\d{2}))? ?(?:(a|p)\.?(?:m\.?)?)?$/.exec(written);
  const time = match && clockTime(match[1]!, match[2], match[3]);
  return time ? wallTime(time) : undefined;
}
