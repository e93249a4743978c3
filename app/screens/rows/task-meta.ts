// What a task row shows beside its title: the task's day and a due time, both
// read in the viewer's zone (a due time stored in another zone shows the
// viewer's wall time on the viewer's date), and whether the task is overdue.

import type { Task } from '../../data/records';
import { consoleProblemSink } from '../../time/problems';
import { taskDay } from '../../time/today';
import { formatShortDate, formatTime } from '../format/dates';
import { errorText } from '../../platform/errors';

/** The task's day in the zone, or nothing when it has none or it cannot be read. */
export function readableTaskDay(task: Task, zone: string): string | undefined {
  try {
    return taskDay(task, zone);
  } catch (error) {
    consoleProblemSink({ table: 'tasks', id: task.id, reason: errorText(error) });
    return undefined;
  }
}

interface TaskRowMeta {
  readonly text: string;
  readonly isOverdue: boolean;
}

/** The instant a task is at on its day: its block's start, else its due time; none for a task of a whole day. */
export function taskTimeOfDay(task: Task): number | undefined {
  if (task.schedule) return task.schedule.start;
  return task.due?.kind === 'time' ? task.due.at : undefined;
}

export function taskRowMeta(input: {
  task: Task;
  zone: string;
  today: string;
  shouldShowDate: boolean;
  shouldShowTime?: boolean;
}): TaskRowMeta {
  const { task, zone, today, shouldShowDate } = input;
  const day = readableTaskDay(task, zone);
  const parts: string[] = [];
  if (shouldShowDate && day !== undefined) parts.push(formatShortDate(day));
  if (input.shouldShowTime !== false && task.due?.kind === 'time' && day !== undefined) parts.push(formatTime(task.due.at, zone));
  return {
    text: parts.join(' '),
    isOverdue: task.completedAt === undefined && day !== undefined && day < today,
  };
}
