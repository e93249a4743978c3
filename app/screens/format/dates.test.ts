import { afterEach, describe, expect, it, vi } from 'vitest';
import { Temporal } from 'temporal-polyfill';
import { at } from '../../time/testing';
import {
  formatClock,
  formatDateTime,
  formatFullDate,
  formatLongDay,
  formatMonthTitle,
  formatShortDate,
  formatTime,
  formatTimeRange,
  hourLabel,
  monthName,
  weekdayIndex,
  weekdayShort,
} from './dates';

describe('date texts', () => {
  it.each([
    // date, long day, month title, short date
    ['2026-03-11', 'Wed, March 11', 'March 2026', 'Mar 11'],
    ['2026-09-03', 'Thu, September 3', 'September 2026', 'Sep 3'],
    ['2026-03-15', 'Sun, March 15', 'March 2026', 'Mar 15'],
    ['2024-02-29', 'Thu, February 29', 'February 2024', 'Feb 29'],
  ])('%s', (date, longDay, monthTitle, shortDate) => {
    expect(formatLongDay(date)).toBe(longDay);
    expect(formatMonthTitle(date)).toBe(monthTitle);
    expect(formatShortDate(date)).toBe(shortDate);
  });

  it('names no month outside 1 to 12 and fills missing parts', () => {
    expect(monthName('2026-13-01')).toBe('');
    expect(monthName('2026')).toBe('January');
    expect(formatShortDate('2026-12')).toBe('Dec 1');
  });
});

describe('the weekday of a date does not depend on the zone', () => {
  // The zone is the worker's, which later test files share: put back what
  // was there, and no zone where there was none (a TZ of "undefined" would
  // leave the process without a zone).
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each(['Pacific/Kiritimati', 'America/Los_Angeles', 'Pacific/Pago_Pago', 'UTC'])('%s', (zone) => {
    vi.stubEnv('TZ', zone);
    expect(weekdayIndex('2026-03-11')).toBe(3);
    expect(weekdayShort('2026-03-15')).toBe('Sun');
    // Years below 100 are taken as written, not as 19xx.
    expect(weekdayIndex('0099-01-01')).toBe(Temporal.PlainDate.from('0099-01-01').dayOfWeek % 7);
  });
});

describe('times', () => {
  it.each([
    ['00:00', '12 AM'],
    ['09:00', '9 AM'],
    ['12:00', '12 PM'],
    ['12:30', '12:30 PM'],
    ['21:30', '9:30 PM'],
    ['23:05', '11:05 PM'],
  ])('formatClock %s', (time, text) => {
    expect(formatClock(time)).toBe(text);
  });

  it('hour labels leave midnight empty', () => {
    expect([0, 1, 11, 12, 13, 23].map(hourLabel)).toEqual(['', '1 AM', '11 AM', '12 PM', '1 PM', '11 PM']);
  });

  it('formats instants in the given zone', () => {
    const zone = 'Europe/Berlin';
    expect(formatTimeRange(at('2026-03-11 23:00', zone), at('2026-03-12 00:00', zone), zone)).toBe('11 PM \u2013 12 AM');
    expect(formatTimeRange(at('2026-03-11 09:00', zone), at('2026-03-11 10:30', zone), zone)).toBe('9 AM \u2013 10:30 AM');
    // Seconds are cut, never rounded up into the next minute.
    expect(formatTime(at('2026-03-11 09:59', zone) + 59_999, zone)).toBe('9:59 AM');
    expect(formatTime(at('2026-03-11 09:00', zone), 'America/New_York')).toBe('4 AM');
    // Settings and exports show the same texts, with the year.
    expect(formatDateTime(at('2026-12-31 23:30', zone), zone)).toBe('Dec 31, 2026, 11:30 PM');
    expect(formatDateTime(at('2026-12-31 23:30', zone), 'America/New_York')).toBe('Dec 31, 2026, 5:30 PM');
    expect(formatFullDate('2027-01-02')).toBe('January 2, 2027');
  });
});
