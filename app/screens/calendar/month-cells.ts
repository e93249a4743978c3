// What one cell of the month grid lists: the items that overlap its day,
// all-day items first, then by start (a stable sort, so equal items keep the
// list's order), the first few as chips and the number of the rest.

import { dayRange, overlaps } from '../../time/ranges';
import { monthChipLimit } from './calendar-dates';

interface DayItem {
  readonly start: number;
  readonly end: number;
  readonly isAllDay: boolean;
}

function itemsOfDay<T extends DayItem>(items: readonly T[], date: string, zone: string): T[] {
  const day = dayRange(date, zone);
  return items.filter((item) => overlaps(item, day)).sort((a, b) => Number(b.isAllDay) - Number(a.isAllDay) || a.start - b.start);
}

/**
 * The chips of a cell with room for `lines` lines below its date: every item
 * when they all fit, else as many as leave a line for the count of the rest,
 * so that the count is always seen. Without a known room, `monthChipLimit`
 * chips.
 */
export function monthCell<T extends DayItem>(
  items: readonly T[],
  date: string,
  zone: string,
  lines?: number,
): { chips: T[]; moreCount: number } {
  const ofDay = itemsOfDay(items, date, zone);
  let shown = monthChipLimit;
  if (lines !== undefined) shown = ofDay.length <= lines ? ofDay.length : Math.max(0, lines - 1);
  return { chips: ofDay.slice(0, shown), moreCount: Math.max(0, ofDay.length - shown) };
}
