import { describe, expect, it } from 'vitest';
import { readDate, readTime } from './entry';

describe('typed dates', () => {
  // Today is Wednesday 2026-03-11; a date without its year goes in 2027.
  it.each([
    ['', ''],
    ['  ', ''],
    ['Mar 11, 2026', '2026-03-11'],
    ['Wed, Mar 11, 2026', '2026-03-11'],
    ['2026-03-11', '2026-03-11'],
    ['2026-3-9', '2026-03-09'],
    ['11 March', '2027-03-11'],
    ['march 11th', '2027-03-11'],
    ['Sept 3 2026', '2026-09-03'],
    ['Feb 29, 2024', '2024-02-29'],
    ['Feb 29, 2026', undefined],
    ['2026-02-30', undefined],
    ['28/12', undefined],
    ['tomorow', undefined],
    ['Ma 11', undefined],
    ['Mar 32', undefined],
    ['Mar 11 26', undefined],
    ['tomorrow', '2026-03-12'],
    ['Next Fri', '2026-03-13'],
    ['wednesday', '2026-03-11'],
    ['in 3 days', '2026-03-14'],
    ['12/20', '2027-12-20'],
    ['2/30', undefined],
    ['Monitor', undefined],
    ['marc 11', undefined],
  ])('%j is %j', (text, date) => {
    expect(readDate(text, { today: '2026-03-11', year: 2027 })).toBe(date);
  });

  it('takes the next such date from today when given no year', () => {
    expect(['Mar 11', '3/10', '11 Jan'].map((text) => readDate(text, { today: '2026-03-11' }))).toEqual([
      '2026-03-11',
      '2027-03-10',
      '2027-01-11',
    ]);
  });
});

describe('typed times', () => {
  it.each([
    ['', ''],
    ['9:30 AM', '09:30'],
    ['9 AM', '09:00'],
    ['12 AM', '00:00'],
    ['12 PM', '12:00'],
    ['12:15 am', '00:15'],
    ['9.30pm', '21:30'],
    ['930', '09:30'],
    ['21:30', '21:30'],
    ['0:05', '00:05'],
    ['noon', '12:00'],
    ['at 5pm', '17:00'],
    ['Midnight', '00:00'],
    ['13 PM', undefined],
    ['0 am', undefined],
    ['24:00', undefined],
    ['9:60', undefined],
    ['half past nine', undefined],
  ])('%j is %j', (text, time) => {
    expect(readTime(text)).toBe(time);
  });
});
