// What every list page does with its rows: opening a task or an occurrence in
// the detail panel, ticking a task, and which row is shown selected.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useDatabase } from '../../data/database-context';
import type { Task } from '../../data/records';
import { useSave } from '../../sync/save';
import { setSelection, useSelection } from '../ui-store';
import type { Occurrence } from '../../time/expand';
import { systemTimeZone, todayInZone } from '../../time/time';
import { useNow } from '../format/use-now';
import { toggleTaskDone } from './toggle-task';
import { reportBackgroundError } from '../../platform/errors';

export function openTask(task: Task): void {
  setSelection({ kind: 'task', taskId: task.id });
}

export function openOccurrence(occurrence: Occurrence): void {
  setSelection({ kind: 'event', occurrence });
}

/** Ticks a task; a failed save is reported, and the lists keep showing what is stored. */
export function useToggleTask(tasks: readonly Task[], timeZone: string): (task: Task) => void {
  const save = useSave();
  const db = useDatabase();
  // The tasks are read at the tick: a new list does not make a new function (and redraw every row).
  const latest = useRef(tasks);
  useEffect(() => {
    latest.current = tasks;
  });
  return useCallback(
    (task: Task) => {
      toggleTaskDone({ task, tasks: latest.current, db, timeZone, save }).catch(reportBackgroundError);
    },
    [timeZone, save, db],
  );
}

function useSelectedTaskId(): string | undefined {
  const selection = useSelection();
  return selection?.kind === 'task' ? selection.taskId : undefined;
}

export function useIsOccurrenceSelected(): (occurrence: Occurrence) => boolean {
  const selection = useSelection();
  return useCallback(
    (occurrence) =>
      selection?.kind === 'event' &&
      selection.occurrence.seriesId === occurrence.seriesId &&
      selection.occurrence.recurrenceId === occurrence.recurrenceId,
    [selection],
  );
}

/** The viewer's zone as of `now`: the argument only ties the read to a tick of the clock. */
function zoneAsOf(_now: number): string {
  return systemTimeZone();
}

/**
 * The page's clock: now (every 30 s), the viewer's zone and today in it. The
 * zone is read with the clock, at mount and at each tick, not on every render:
 * each read builds a date formatter, and a page renders many times as its
 * lists load.
 */
export function usePageDay(): { now: number; zone: string; today: string } {
  const now = useNow();
  const zone = useMemo(() => zoneAsOf(now), [now]);
  return { now, zone, today: todayInZone(now, zone) };
}

/** What every task row of a page shares. */
export interface TaskRowContext {
  readonly zone: string;
  readonly today: string;
  readonly selectedTaskId?: string;
  readonly onToggle: (task: Task) => void;
}

export function useTaskRowContext(tasks: readonly Task[] | undefined, zone: string, today: string): TaskRowContext {
  const selectedTaskId = useSelectedTaskId();
  const onToggle = useToggleTask(tasks ?? noTasks, zone);
  return useMemo(
    () => ({ zone, today, onToggle, ...(selectedTaskId === undefined ? {} : { selectedTaskId }) }),
    [zone, today, onToggle, selectedTaskId],
  );
}

const noTasks: Task[] = [];
