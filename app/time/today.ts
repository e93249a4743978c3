// Which day a task belongs to, and the buckets of the Today screen.
//
// A task's day is read in the viewer's zone, never in the zones stored with
// it: a schedule places it first, then a due date, then a due time. A task
// scheduled today is only in `scheduledToday`, whatever its due date or
// completion; one scheduled on another day is placed by that schedule.

import type { Task } from '../data/records';
import { consoleProblemSink, type ProblemSink } from './problems';
import { dayRange } from './ranges';
import { dateInZone } from './time';
import { errorText } from '../platform/errors';

export function taskDay(task: Task, zone: string): string | undefined {
  if (task.schedule) return dateInZone(task.schedule.start, zone);
  if (task.due?.kind === 'date') return task.due.date;
  if (task.due?.kind === 'time') return dateInZone(task.due.at, zone);
  return undefined;
}

function scheduledOnDay(task: Task, date: string, zone: string): boolean {
  return task.schedule !== undefined && dateInZone(task.schedule.start, zone) === date;
}

function isNotDeleted(row: { readonly deletedAt?: number }): boolean {
  return row.deletedAt === undefined;
}

function isCompleted(task: Task): boolean {
  return task.completedAt !== undefined;
}

/**
 * Today reads only the tasks that can fall into its buckets: scheduled or
 * completed within today's range in the viewer's zone, or open with a day no
 * later than today; `todayBuckets` sorts them exactly (and leaves out trashed
 * ones). The instants are bounded by the day's own start and end, so the
 * tasks completed yesterday, often hundreds after a busy week, are not read
 * to be dropped. Each of the three alternatives can be found through an index
 * of its own (the schedule's start; the state and completion time), so SQLite
 * reads those rows alone, not every task ever kept.
 */
export const todayTasks =
  '((sched_start_at >= ? AND sched_start_at < ?) OR (deleted_at IS NULL AND done_at >= ? AND done_at < ?) OR ' +
  '(deleted_at IS NULL AND done_at IS NULL AND (due_date <= ? OR due_at < ? OR sched_start_at < ?)))';

export function todayTaskParams(today: string, zone: string): [number, number, number, number, string, number, number] {
  const { start, end } = dayRange(today, zone);
  return [start, end, start, end, today, end, end];
}

interface TodayBuckets {
  readonly scheduledToday: Task[];
  readonly overdue: Task[];
  readonly dueToday: Task[];
  readonly doneToday: Task[];
}

/**
 * Sorts tasks into the Today screen's buckets, keeping the input order. A task
 * whose instants cannot be read in the zone is left out and reported.
 */
export function todayBuckets(input: { tasks: readonly Task[]; today: string; timeZone: string; onProblem?: ProblemSink }): TodayBuckets {
  const { today, timeZone } = input;
  const report = input.onProblem ?? consoleProblemSink;
  const buckets: TodayBuckets = { scheduledToday: [], overdue: [], dueToday: [], doneToday: [] };
  for (const task of input.tasks) {
    if (!isNotDeleted(task)) continue;
    try {
      if (scheduledOnDay(task, today, timeZone)) {
        buckets.scheduledToday.push(task);
        continue;
      }
      if (isCompleted(task)) {
        if (dateInZone(task.completedAt as number, timeZone) === today) buckets.doneToday.push(task);
        continue;
      }
      const day = taskDay(task, timeZone);
      if (day === undefined) continue;
      if (day < today) buckets.overdue.push(task);
      else if (day === today) buckets.dueToday.push(task);
    } catch (error) {
      report({ table: 'tasks', id: task.id, reason: errorText(error) });
    }
  }
  return buckets;
}
