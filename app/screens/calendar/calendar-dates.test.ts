import { describe, expect, it } from 'vitest';
import { monthGridDates, readCalendarAddress, shiftMonth, startOfWeek, stepDate, weekDates } from './calendar-dates';

describe('calendar dates', () => {
  it.each([
    ['2026-03-09', '2026-03-09'], // Monday
    ['2026-03-11', '2026-03-09'],
    ['2026-03-15', '2026-03-09'], // Sunday
    ['2026-01-01', '2025-12-29'], // across the year
  ])('the week of %s begins on %s', (date, monday) => {
    expect(startOfWeek(date)).toBe(monday);
  });

  it('a week runs Monday to Sunday', () => {
    expect(weekDates('2026-03-15')).toEqual([
      '2026-03-09',
      '2026-03-10',
      '2026-03-11',
      '2026-03-12',
      '2026-03-13',
      '2026-03-14',
      '2026-03-15',
    ]);
  });

  it.each([
    ['2026-03-11', '2026-02-23', '2026-04-05'], // March 1 is a Sunday
    ['2026-06-30', '2026-06-01', '2026-07-12'], // June 1 is a Monday
    ['2027-02-01', '2027-02-01', '2027-03-14'],
  ])('the month grid of %s runs from %s to %s', (date, first, last) => {
    const dates = monthGridDates(date);
    expect(dates).toHaveLength(42);
    expect([dates[0], dates[41]]).toEqual([first, last]);
  });

  it.each([
    ['2026-12-15', 1, '2027-01-01'],
    ['2026-01-31', -1, '2025-12-01'],
    ['2026-01-31', 1, '2026-02-01'],
    ['2026-03-11', 14, '2027-05-01'],
    ['2026-03-11', -27, '2023-12-01'],
  ])('shiftMonth(%s, %d) = %s', (date, n, expected) => {
    expect(shiftMonth(date, n)).toBe(expected);
  });

  it.each([
    ['day', '2026-03-31', 1, '2026-04-01'],
    ['week', '2026-03-11', -1, '2026-03-04'],
    ['month', '2026-12-15', 1, '2027-01-01'],
    ['month', '2026-01-31', -1, '2025-12-01'],
  ] as const)('%s view: %s stepped %d is %s', (mode, date, direction, expected) => {
    expect(stepDate(mode, date, direction)).toBe(expected);
  });

  it.each([
    ['week', '2026-03-11', { mode: 'week', date: '2026-03-11' }],
    ['month', '2024-02-29', { mode: 'month', date: '2024-02-29' }],
    ['year', '2026-03-11', undefined],
    ['week', '2026-3-11', undefined],
    ['week', '2026-02-30', undefined],
    ['week', '2026-02-31', undefined],
    ['day', '2025-02-29', undefined],
    ['day', 'today', undefined],
  ])('the address %s/%s reads as %j', (mode, date, expected) => {
    expect(readCalendarAddress(mode, date)).toEqual(expected);
  });
});
