// What every list page does with its rows: opening a task or an occurrence in
// the detail panel, ticking a task, and which row is shown selected.

import { useCallback } from 'react';
import { reportBackgroundError } from '../../data/adapter';
import type { Task } from '../../data/records';
import { useSave } from '../../shell/save';
import { setSelection, useSelection } from '../../shell/ui-store';
import type { Occurrence } from '../../time/expand';
import { toggleTaskDone } from './toggle-task';

export function openTask(task: Task): void {
  setSelection({ kind: 'task', taskId: task.id });
}

export function openOccurrence(occurrence: Occurrence): void {
  setSelection({ kind: 'event', occurrence });
}

/** Ticks a task; a failed save is reported, and the lists keep showing what is stored. */
export function useToggleTask(tasks: readonly Task[], timeZone: string): (task: Task) => void {
  const save = useSave();
  return useCallback(
    (task: Task) => {
      toggleTaskDone({ task, tasks, timeZone, save }).catch(reportBackgroundError);
    },
    [tasks, timeZone, save],
  );
}

export function useSelectedTaskId(): string | undefined {
  const selection = useSelection();
  return selection?.kind === 'task' ? selection.taskId : undefined;
}

export function useIsOccurrenceSelected(): (occurrence: Occurrence) => boolean {
  const selection = useSelection();
  return (occurrence) =>
    selection?.kind === 'event' &&
    selection.occurrence.seriesId === occurrence.seriesId &&
    selection.occurrence.recurrenceId === occurrence.recurrenceId;
}
