// The Upcoming page's days: every repeating series by its next occurrence
// within the next 90 days, and every open task on or after today (tasks have
// no upper limit), grouped by their local date in the viewer's zone.

import type { Event, Task } from '../../data/records';
import { expandEvents, firstPerSeries, type Occurrence } from '../../time/expand';
import { dateRangeInterval, timingBounds, timingStartDate } from '../../time/ranges';
import { addDays } from '../../time/time';
import { readableTaskDay, taskTimeOfDay } from '../rows/task-meta';

export const upcomingDays = 90;

export type UpcomingItem = { kind: 'event'; occurrence: Occurrence } | { kind: 'task'; task: Task };

interface UpcomingGroup {
  readonly date: string;
  readonly occurrences: readonly Occurrence[];
  readonly tasks: readonly Task[];
}

/**
 * How far each round of `nextOccurrences` looks, in days from the first: most
 * series repeat within a week or a month, and only those that showed nothing
 * yet are expanded over a longer stretch.
 */
const nextOccurrenceRounds = [8, 32];

/**
 * Occurrences from 00:00 of `first` for `days` days: sorted by start, one per
 * series (its first).
 *
 * Expanding every series over the whole stretch only to keep its first
 * occurrence costs a year of meetings; instead the rows are expanded over a
 * short stretch first, and only those that showed nothing there are expanded
 * again over the next, longer one. The result is the same: an occurrence that
 * overlaps a shorter stretch starts before its end, so no occurrence found only
 * over a longer stretch can start earlier. Exception rows take part in every
 * round, since a series split off another one uses its parent's. A one-off
 * event (no rule, no exception of a series, named by no other row) has one
 * occurrence, which the whole stretch finds as well as a shorter one: it is
 * expanded once, in the last round, instead of again in every round that
 * did not reach its day.
 */
export function nextOccurrences(input: { events: readonly Event[]; first: string; days: number; timeZone: string }): Occurrence[] {
  const { first, days, timeZone } = input;
  const found: Occurrence[] = [];
  const named = new Set<string>();
  for (const row of input.events) {
    if (row.seriesId !== undefined) named.add(row.seriesId);
    if (row.splitFromId !== undefined) named.add(row.splitFromId);
  }
  const isOneOff = (row: Event) => row.recurrence === undefined && row.seriesId === undefined && !named.has(row.id);
  const oneOffs = input.events.filter(isOneOff);
  let rows = input.events.filter((row) => !isOneOff(row));
  for (const length of [...nextOccurrenceRounds.filter((d) => d < days), days]) {
    const range = dateRangeInterval(first, addDays(first, length - 1), timeZone);
    const events = length === days ? [...rows, ...oneOffs] : rows;
    const firsts = firstOccurrences(expandEvents({ events, range, timeZone }), timeZone);
    found.push(...firsts);
    if (length === days) break;
    const shown = new Set(firsts.map((o) => o.seriesId));
    rows = rows.filter((row) => row.seriesId !== undefined || !shown.has(row.id));
  }
  return sortedByStart(found, timeZone);
}

function sortedByStart(occurrences: readonly Occurrence[], timeZone: string): Occurrence[] {
  // Where an all-day day starts in the zone is worked out once per date: many occurrences share one.
  const dayStarts = new Map<string, number>();
  const startOf = (timing: Occurrence['timing']): number => {
    if (timing.kind === 'timed') return timing.start;
    let start = dayStarts.get(timing.startDate);
    if (start === undefined) dayStarts.set(timing.startDate, (start = timingBounds(timing, timeZone).start));
    return start;
  };
  const starts = new Map(occurrences.map((o) => [o, startOf(o.timing)]));
  return [...occurrences].sort((a, b) => (starts.get(a) as number) - (starts.get(b) as number));
}

function firstOccurrences(occurrences: readonly Occurrence[], timeZone: string): Occurrence[] {
  return firstPerSeries(sortedByStart(occurrences, timeZone));
}

/**
 * The page reads only open tasks that may fall on or after today: a day from
 * the schedule, the due date or the due time no earlier than two days before
 * today (zones shift a day either way); `upcomingGroups` keeps those whose
 * day in the viewer's zone is today or later.
 */
export const upcomingTasks = 'deleted_at IS NULL AND done_at IS NULL AND (sched_start_at >= ? OR due_date >= ? OR due_at >= ?)';

export function upcomingTaskParams(today: string): [number, string, number] {
  const bound = Date.parse(`${addDays(today, -2)}T00:00:00Z`);
  return [bound, today, bound];
}

/** The page's occurrences: each series by its next one, through 00:00 of the 91st day. */
export function upcomingOccurrences(input: { events: readonly Event[]; today: string; timeZone: string }): Occurrence[] {
  return nextOccurrences({ events: input.events, first: input.today, days: upcomingDays + 1, timeZone: input.timeZone });
}

/**
 * The page's days. `occurrences` (from `upcomingOccurrences`) are worked out
 * apart from the tasks, so that ticking a task does not expand every series
 * again; given `events` instead, they are worked out here.
 */
export function upcomingGroups(
  input: { tasks: readonly Task[]; today: string; timeZone: string } & (
    { events: readonly Event[] } | { occurrences: readonly Occurrence[] }
  ),
): UpcomingGroup[] {
  const { today, timeZone } = input;
  const occurrences = 'occurrences' in input ? input.occurrences : upcomingOccurrences({ events: input.events, today, timeZone });
  const byDate = new Map<string, { occurrences: Occurrence[]; tasks: Task[] }>();
  const groupOf = (date: string) => {
    let group = byDate.get(date);
    if (!group) byDate.set(date, (group = { occurrences: [], tasks: [] }));
    return group;
  };
  for (const o of occurrences) groupOf(timingStartDate(o.timing, timeZone)).occurrences.push(o);
  for (const task of input.tasks) {
    if (task.deletedAt !== undefined || task.completedAt !== undefined) continue;
    const day = readableTaskDay(task, timeZone);
    if (day !== undefined && day >= today) groupOf(day).tasks.push(task);
  }
  return [...byDate.keys()].sort().map((date) => {
    const group = byDate.get(date) as { occurrences: Occurrence[]; tasks: Task[] };
    // All-day ones first, the rest keep their start order (the sort is stable).
    const events = [...group.occurrences].sort((a, b) => Number(b.timing.kind === 'allDay') - Number(a.timing.kind === 'allDay'));
    return { date, occurrences: events, tasks: group.tasks };
  });
}

/**
 * A day's rows in the order of the day: all-day events, then events and tasks
 * with a time by their start, then the tasks of the whole day.
 */
export function dayOrder(occurrences: readonly Occurrence[], tasks: readonly Task[], zone: string): UpcomingItem[] {
  const timed: { at: number; item: UpcomingItem }[] = [];
  const first: UpcomingItem[] = [];
  const last: UpcomingItem[] = [];
  for (const occurrence of occurrences) {
    if (occurrence.timing.kind === 'allDay') first.push({ kind: 'event', occurrence });
    else timed.push({ at: timingBounds(occurrence.timing, zone).start, item: { kind: 'event', occurrence } });
  }
  for (const task of tasks) {
    const at = taskTimeOfDay(task);
    if (at === undefined) last.push({ kind: 'task', task });
    else timed.push({ at, item: { kind: 'task', task } });
  }
  timed.sort((a, b) => a.at - b.at);
  return [...first, ...timed.map((entry) => entry.item), ...last];
}
