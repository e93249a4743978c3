// Checks of route parameters that pages run when they render, and the
// addresses that depend on today's date.
import { systemTimeZone, todayInZone } from '../../time/time';

export const calendarModes = ['day', 'week', 'month'] as const;
export type CalendarMode = (typeof calendarModes)[number];

/** Today's date in the system's time zone ("YYYY-MM-DD"). */
export function todayDate(now: number = Date.now(), timeZone: string = systemTimeZone()): string {
  return todayInZone(now, timeZone);
}

export function calendarWeekOfToday(now?: number, timeZone?: string): string {
  return `/calendar/week/${todayDate(now, timeZone)}`;
}

export function isCalendarMode(mode: string): mode is CalendarMode {
  return (calendarModes as readonly string[]).includes(mode);
}

/**
 * Whether a calendar address can be shown: a known mode and a date of the
 * shape YYYY-MM-DD. The shape alone is checked; a day that does not exist
 * (the 31st of February) is the calendar page's to handle.
 */
export function isCalendarAddress(mode: string, date: string): boolean {
  return isCalendarMode(mode) && /^\d{4}-\d{2}-\d{2}$/.test(date);
}
