// The screens' fixed English texts for dates and times.
//
// They never follow the system's locale. A calendar date is formatted from its
// "YYYY-MM-DD" text alone, so no time zone can shift it: its weekday is that of
// the date as a UTC calendar date. An instant is first turned into a wall time
// of a given zone, then formatted like a wall time.

import { dateInZone, timeInZone } from '../../time/time';
import { utcMs } from '../../time/wall-clock';

const monthNames = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
] as const;

/** Index 0 is Sunday. */
const weekdayShortNames = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

interface DateParts {
  readonly year: number;
  readonly month: number;
  readonly day: number;
}

/** Year, month and day of a date text; a missing part counts as year 0, month 1 or day 1. */
function partsOf(date: string): DateParts {
  const [year, month, day] = date.split('-');
  const number = (text: string | undefined, missing: number): number => (text === undefined || text === '' ? missing : Number(text));
  return { year: number(year, 0), month: number(month, 1), day: number(day, 1) };
}

/** Day of the week of the calendar date, 0 = Sunday ... 6 = Saturday. */
export function weekdayIndex(date: string): number {
  const { year, month, day } = partsOf(date);
  return new Date(utcMs(year, month, day)).getUTCDay();
}

export function weekdayShort(date: string): string {
  return weekdayShortNames[weekdayIndex(date)] ?? '';
}

/** The month's name, or empty text for a month outside 1 to 12. */
export function monthName(date: string): string {
  return monthNames[partsOf(date).month - 1] ?? '';
}

export function dayOfMonth(date: string): string {
  return String(partsOf(date).day);
}

/** "Wed, March 11" */
export function formatLongDay(date: string): string {
  return `${weekdayShort(date)}, ${monthName(date)} ${dayOfMonth(date)}`;
}

/** "March 2026" */
export function formatMonthTitle(date: string): string {
  return `${monthName(date)} ${partsOf(date).year}`;
}

/** "Mar 11" */
export function formatShortDate(date: string): string {
  return `${monthName(date).slice(0, 3)} ${dayOfMonth(date)}`;
}

/** "March 11, 2026" */
export function formatFullDate(date: string): string {
  return `${monthName(date)} ${dayOfMonth(date)}, ${partsOf(date).year}`;
}

/** A date with its year, as the forms show it: "Mar 11, 2026". */
export function formatDateWithYear(date: string): string {
  return `${formatShortDate(date)}, ${partsOf(date).year}`;
}

/** An instant with its year, for what may lie in another year (settings, exports): "Mar 11, 2026, 9:30 PM". */
export function formatDateTime(at: number, zone: string): string {
  return `${formatDateWithYear(dateInZone(at, zone))}, ${formatTime(at, zone)}`;
}

/** A wall time "HH:mm" on the 12-hour clock: "12 AM", "9 AM", "9:30 PM". */
export function formatClock(time: string): string {
  const [hourText, minutes = '00'] = time.split(':');
  const hour = Number(hourText);
  const marker = hour >= 12 ? 'PM' : 'AM';
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return minutes === '00' ? `${shown} ${marker}` : `${shown}:${minutes} ${marker}`;
}

export function formatTime(at: number, zone: string): string {
  return formatClock(timeInZone(at, zone));
}

/** "9 AM – 10:30 PM", with an en dash. */
export function formatTimeRange(start: number, end: number, zone: string): string {
  return `${formatTime(start, zone)} \u2013 ${formatTime(end, zone)}`;
}

/** The time grid's label of an hour: empty for midnight, then "1 AM" ... "11 PM". */
export function hourLabel(hour: number): string {
  return hour === 0 ? '' : formatClock(`${String(hour).padStart(2, '0')}:00`);
}
