// What the cells of the month grid list: for each day, the items that overlap
// it, all-day items first, then by start (a stable sort, so equal items keep
// the list's order), the first few as chips and the number of the rest.
//
// The items are sorted once and each is put into the cells of the days it
// overlaps, found from its start among the days in order: a month of a busy
// year holds thousands of items, and filtering all of them again for each
// of the 42 cells grows with the month's items times its days.

import { dayRange } from '../../time/ranges';
import { monthChipLimit } from './calendar-dates';

interface DayItem {
  readonly start: number;
  readonly end: number;
  readonly isAllDay: boolean;
}

export interface MonthCell<T> {
  readonly chips: T[];
  readonly moreCount: number;
}

/**
 * The cells of `dates` (consecutive days, in order) with room for `lines`
 * lines below each date: every item of a day when they all fit, else as many
 * as leave a line for the count of the rest, so that the count is always
 * seen. Without a known room, `monthChipLimit` chips.
 */
export function monthCells<T extends DayItem>(items: readonly T[], dates: readonly string[], zone: string, lines?: number): MonthCell<T>[] {
  const days = dates.map((date) => dayRange(date, zone));
  const ofDay: T[][] = days.map(() => []);
  const sorted = [...items].sort((a, b) => Number(b.isAllDay) - Number(a.isAllDay) || a.start - b.start);
  for (const item of sorted) {
    // The first day that ends after the item starts; the item lies in it and
    // the following days up to the one it ends in.
    let low = 0;
    let high = days.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (days[middle].end > item.start) high = middle;
      else low = middle + 1;
    }
    for (let i = low; i < days.length && days[i].start < item.end; i++) ofDay[i].push(item);
  }
  return ofDay.map((list) => {
    let shown = monthChipLimit;
    if (lines !== undefined) shown = list.length <= lines ? list.length : Math.max(0, lines - 1);
    return { chips: list.slice(0, shown), moreCount: Math.max(0, list.length - shown) };
  });
}
