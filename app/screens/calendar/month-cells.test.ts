import { describe, expect, it } from 'vitest';
import { at } from '../../time/testing';
import { dayStartIn } from '../../time/wall-clock';
import { monthGridDates } from './calendar-dates';
import { monthCells } from './month-cells';

const zone = 'Europe/Berlin';
const timed = (key: string, s: string, e: string) => ({ key, start: at(s, zone), end: at(e, zone), isAllDay: false });
const allDay = (key: string, first: string, endExclusive: string) => ({
  key,
  start: dayStartIn(first, zone),
  end: dayStartIn(endExclusive, zone),
  isAllDay: true,
});

type Item = ReturnType<typeof timed>;
const monthCell = (items: readonly Item[], date: string, lines?: number) => monthCells(items, [date], zone, lines)[0];

describe('monthCells', () => {
  it('puts all-day items first, then by start, and counts the rest', () => {
    const items = [
      timed('late', '2026-03-11 15:00', '2026-03-11 16:00'),
      timed('early', '2026-03-11 08:00', '2026-03-11 09:00'),
      timed('noon', '2026-03-11 12:00', '2026-03-11 13:00'),
      allDay('holiday', '2026-03-11', '2026-03-12'),
    ];
    const cell = monthCell(items, '2026-03-11');
    expect(cell.chips.map((i) => i.key)).toEqual(['holiday', 'early', 'noon']);
    expect(cell.moreCount).toBe(1);
  });

  it('shows an item that crosses midnight on both days, and nothing that only touches a day', () => {
    const items = [
      timed('night', '2026-03-11 22:00', '2026-03-12 02:00'),
      timed('ends-at-midnight', '2026-03-10 23:00', '2026-03-11 00:00'),
      allDay('yesterday', '2026-03-10', '2026-03-11'),
    ];
    expect(monthCell(items, '2026-03-11').chips.map((i) => i.key)).toEqual(['night']);
    expect(monthCell(items, '2026-03-12').chips.map((i) => i.key)).toEqual(['night']);
  });

  it('fills the room of the cell and keeps a line for the count of the rest', () => {
    const items = Array.from({ length: 14 }, (_, n) => timed(`i${n}`, '2026-03-11 09:00', '2026-03-11 10:00'));
    const shown = (count: number, lines: number) => {
      const cell = monthCell(items.slice(0, count), '2026-03-11', lines);
      return [cell.chips.length, cell.moreCount];
    };
    expect(shown(14, 2)).toEqual([1, 13]);
    expect(shown(14, 1)).toEqual([0, 14]);
    expect(shown(14, 0)).toEqual([0, 14]);
    expect(shown(6, 6)).toEqual([6, 0]);
    expect(shown(7, 6)).toEqual([5, 2]);
  });

  it('keeps the order of equal items', () => {
    const items = ['a', 'b', 'c'].map((key) => timed(key, '2026-03-11 09:00', '2026-03-11 10:00'));
    expect(monthCell(items, '2026-03-11')).toEqual({ chips: items, moreCount: 0 });
  });

  it('lists each item in every cell of the month it overlaps, as a filter of each day would', () => {
    // Berlin's clocks go forward on 2026-03-29: that day is 23 hours long.
    const items = [
      allDay('trip', '2026-02-20', '2026-02-25'),
      timed('night', '2026-03-28 22:00', '2026-03-29 04:00'),
      timed('through the change', '2026-03-29 01:30', '2026-03-30 00:00'),
      timed('before the grid', '2026-02-01 09:00', '2026-02-01 10:00'),
      timed('after the grid', '2026-04-06 00:00', '2026-04-06 01:00'),
      timed('long', '2026-03-30 12:00', '2026-04-08 12:00'),
      allDay('month end', '2026-03-31', '2026-04-01'),
    ];
    const dates = monthGridDates('2026-03-11');
    const lists = monthCells(items, dates, zone, 10).map((cell) => cell.chips.map((i) => i.key));
    const byDay = Object.fromEntries(dates.map((date, i) => [date, lists[i]]).filter(([, keys]) => keys.length > 0));
    expect(byDay).toEqual({
      '2026-02-23': ['trip'],
      '2026-02-24': ['trip'],
      '2026-03-28': ['night'],
      '2026-03-29': ['night', 'through the change'],
      '2026-03-30': ['long'],
      '2026-03-31': ['month end', 'long'],
      '2026-04-01': ['long'],
      '2026-04-02': ['long'],
      '2026-04-03': ['long'],
      '2026-04-04': ['long'],
      '2026-04-05': ['long'],
    });
  });
});
