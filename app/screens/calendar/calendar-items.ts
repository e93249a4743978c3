// The entries of the time grid and the month grid, made from the event
// occurrences of the shown range and the tasks.
//
// An occurrence is placed by its timing in the viewer's zone (all-day timings
// cover whole local days). A task with a time block is placed by the block; a
// task with only a due date or due time becomes, where asked, an all-day item
// on its day. That day is read in the viewer's zone, as Today and Upcoming
// read it, so a task due at a time sits on the same day on every screen.

import type { SqlValue } from '../../data/adapter';
import type { Area, Task } from '../../data/records';
import { eventsBetweenParams } from '../../time/event-reads';
import type { Occurrence } from '../../time/expand';
import { dayRange, timingBounds, type TimeRange } from '../../time/ranges';
import { addDays } from '../../time/time';
import { taskDay } from '../../time/today';
import { areaColor } from '../areas/areas';
import type { Selection } from '../ui-store';

export interface CalendarItem {
  /** "<series id>|<recurrence id>" for an occurrence, "task|<task id>" for a task. */
  readonly key: string;
  readonly kind: 'event' | 'task';
  readonly title: string;
  /** A CSS colour value: the colour of the item's area. */
  readonly color: string;
  readonly start: number;
  readonly end: number;
  readonly isAllDay: boolean;
  readonly isRecurring: boolean;
  readonly isDone: boolean;
  readonly task?: Task;
  readonly selection: Selection;
}

function occurrenceKey(seriesId: string, recurrenceId: string): string {
  return `${seriesId}|${recurrenceId}`;
}

function taskKey(taskId: string): string {
  return `task|${taskId}`;
}

/**
 * The calendar reads only the tasks that may show in its dates: a schedule
 * that overlaps them or a due time among them, with two days to spare on
 * either side (zones shift an instant's day either way), or a due date among
 * them. A due date is the task's day in every zone, so it needs no spare: a
 * year of tasks has a few due on each day, and the days beside the view are
 * not read, decoded and made into items only to be left out. `calendarItems`
 * and the grids place them exactly.
 *
 * Each of the three is found through an index of its own (the schedule's
 * start, the due date, the due time) and the rows are then looked up by
 * rowid, so a year of tasks is not walked for a week's few. Written as one
 * condition with OR, SQLite would rather walk every task not trashed; the
 * unary plus keeps it from choosing the index of the trash for that test.
 */
export const calendarTasks =
  'rowid IN (SELECT rowid FROM tasks WHERE sched_start_at < ? AND sched_end_at > ? ' +
  'UNION ALL SELECT rowid FROM tasks WHERE due_date >= ? AND due_date <= ? ' +
  'UNION ALL SELECT rowid FROM tasks WHERE due_at >= ? AND due_at < ?) AND +deleted_at IS NULL';

export function calendarTaskParams(first: string, last: string): [number, number, string, string, number, number] {
  const from = Date.parse(`${addDays(first, -2)}T00:00:00Z`);
  const to = Date.parse(`${addDays(last, 3)}T00:00:00Z`);
  return [to, from, first, last, from, to];
}

/**
 * The calendar reads only the events that may show in its dates, with the
 * same two days to spare: a live single event whose stored times or dates
 * come near them (as `eventsBetween` picks it), a repeating row that starts
 * before their end (a series never has an occurrence before its own start),
 * and every row that a repetition hangs on. Exception rows (a series id) are
 * all read, and so is any series that has one, whatever its start: an
 * occurrence moved from a later date may show here. Series split off another
 * take the other's exceptions, and are read whole too. A row with neither a
 * start time nor a start date is read so that expansion reports it.
 *
 * Series that start after the dates are the part of a year of repeating
 * events a view would read, decode and ask the rule engine about for nothing.
 */
export const calendarEvents =
  '(series_id IS NOT NULL OR split_from_id IS NOT NULL OR ' +
  '(rrule IS NOT NULL AND (start_at < ? OR start_date <= ? OR (start_at IS NULL AND start_date IS NULL) OR ' +
  'id IN (SELECT series_id FROM events WHERE series_id IS NOT NULL))) OR ' +
  '(deleted_at IS NULL AND (' +
  '(start_at < ? AND (end_at >= ? OR (end_at IS NULL AND start_at >= ?))) OR ' +
  '(start_date <= ? AND (end_date >= ? OR (end_date IS NULL AND start_date >= ?))))))';

export function calendarEventParams(first: string, last: string): SqlValue[] {
  const to = Date.parse(`${addDays(last, 3)}T00:00:00Z`);
  return [to, addDays(last, 2), ...eventsBetweenParams(first, last)];
}

export function calendarItems(input: {
  occurrences: readonly Occurrence[];
  tasks: readonly Task[];
  areas: readonly Area[];
  timeZone: string;
  includeDueTasks: boolean;
}): CalendarItem[] {
  const { timeZone } = input;
  // Thousands of items share a handful of areas: each area's colour value is made once.
  const colors = new Map<string | undefined, string>(input.areas.map((area) => [area.id, areaColor(area.color)]));
  const colorOf = (areaId: string | undefined): string => {
    let color = colors.get(areaId);
    if (color === undefined) colors.set(areaId, (color = areaColor(undefined)));
    return color;
  };
  const items: CalendarItem[] = [];

  for (const occurrence of input.occurrences) {
    const { event, timing } = occurrence;
    const bounds = timingBounds(timing, timeZone);
    items.push({
      key: occurrenceKey(occurrence.seriesId, occurrence.recurrenceId),
      kind: 'event',
      title: event.title,
      color: colorOf(event.areaId),
      start: bounds.start,
      end: bounds.end,
      isAllDay: timing.kind === 'allDay',
      isRecurring: event.seriesId !== undefined || event.recurrence !== undefined,
      isDone: false,
      selection: { kind: 'event', occurrence },
    });
  }

  for (const task of input.tasks) {
    if (task.deletedAt !== undefined) continue;
    let range: TimeRange;
    if (task.schedule) range = task.schedule;
    else {
      if (!input.includeDueTasks || !task.due) continue;
      const day = taskDay(task, timeZone);
      if (day === undefined) continue;
      range = dayRange(day, timeZone);
    }
    items.push({
      key: taskKey(task.id),
      kind: 'task',
      title: task.title,
      color: colorOf(task.areaId),
      start: range.start,
      end: range.end,
      isAllDay: !task.schedule,
      isRecurring: task.recurrence !== undefined,
      isDone: task.completedAt !== undefined,
      task,
      selection: { kind: 'task', taskId: task.id },
    });
  }
  return items;
}
