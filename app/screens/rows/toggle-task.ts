// Ticking a task in a list. Completing saves the completed task (and, for a
// repeating task, its next instance) in one save and then offers "Undo";
// reopening a completed task asks nothing. Both are written over the task as
// the list showed it, so only what the tick changed is saved.
//
// Undo brings back what the completion changed and nothing else: it is written
// over the completed row as saved, so a change made meanwhile to another
// field, in another window or on another device, stays. A next instance made
// by the completion stays too, and ticking again after Undo does not write it
// over: a list may hold only the rows near the screen, so a next instance it
// does not hold is looked for among the stored tasks.

import type { DatabaseAdapter } from '../../data/adapter';
import type { Task } from '../../data/records';
import type { SaveApi } from '../../sync/save';
import { completeTask, reopenTask } from '../../time/repeating-tasks';
import { showToast } from '../../ui/toast';
import { reportBackgroundError } from '../../platform/errors';

export async function toggleTaskDone(input: {
  task: Task;
  /** The live tasks listed: a next instance that exists already is not made again. */
  tasks: readonly Task[];
  /** Where a next instance the list does not hold is looked for. */
  db: DatabaseAdapter;
  timeZone: string;
  save: SaveApi;
}): Promise<void> {
  const { task, save } = input;
  const now = Date.now();
  if (task.completedAt !== undefined) {
    await save.tasks(reopenTask({ task, now }), [task]);
    return;
  }
  let rows = completeTask({ task, now, timeZone: input.timeZone, tasks: input.tasks });
  if (rows.length === 0) return;
  const next = rows[1];
  if (next && (await isLiveTask(input.db, next.id))) rows = [rows[0]];
  await save.tasks(rows, [task]);
  const completed = rows[0];
  showToast({
    message: 'Task completed',
    actionLabel: 'Undo',
    onAction: () => {
      undoCompletion({ before: task, completed, save }).catch(reportBackgroundError);
    },
  });
}

async function isLiveTask(db: DatabaseAdapter, id: string): Promise<boolean> {
  return (await db.query('SELECT 1 FROM tasks WHERE id = ? AND deleted_at IS NULL', [id])).length > 0;
}

async function undoCompletion(input: { before: Task; completed: Task; save: SaveApi }): Promise<void> {
  const now = Date.now();
  const rows = reopenTask({ task: { ...input.before, completedAt: now }, now });
  await input.save.tasks(rows, [input.completed]);
}
