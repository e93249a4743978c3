// Today: the day's open and overdue tasks beside the day's timetable. Tasks
// scheduled today are not listed; they show as blocks in the timetable.

import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import { useTasksWhere } from '../../data/live-query';
import { newTask, type Task } from '../../data/records';
import { PageHeader } from '../../ui/page-header';
import { useSave } from '../../sync/save';
import { useTaskDrag } from '../rows/task-drag';
import { todayBuckets, todayTaskParams, todayTasks } from '../../time/today';
import { useScheduleDroppedTask } from '../calendar/calendar-actions';
import { formatLongDay } from '../format/dates';
import { AddRow, EmptyLine, taskRowFor } from '../rows/rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { usePageDay, useTaskRowContext } from '../rows/use-rows';
import { TodayTimetable } from './today-timetable';
import { reportBackgroundError } from '../../platform/errors';

const taskKey = (task: Task): string => task.id;
const rowHeight = 36;

export function TodayPage(): ReactNode {
  const { now, zone, today } = usePageDay();
  const tasks = useTasksWhere(todayTasks, todayTaskParams(today));
  const save = useSave();
  const rows = useTaskRowContext(tasks, zone, today);
  // A row dragged onto the timetable gets a time block where it is dropped.
  const drag = useTaskDrag(useScheduleDroppedTask(zone));
  const buckets = useMemo(() => todayBuckets({ tasks: tasks ?? [], today, timeZone: zone }), [tasks, today, zone]);

  const addTask = (text: string) => {
    const task = newTask({ title: text.trim(), due: { kind: 'date', date: today }, now: Date.now() });
    save.tasks([task]).catch(reportBackgroundError);
  };
  const groups = useMemo(
    () =>
      (
        [
          ['overdue', 'Overdue', buckets.overdue],
          ['today', 'Today', buckets.dueToday],
          ['done', 'Done today', buckets.doneToday],
        ] as const
      )
        .filter(([, , list]) => list.length > 0)
        .map(([key, title, list]): VirtualGroup<Task> => ({ key, title, count: list.length, items: list })),
    [buckets],
  );
  const isEmpty = groups.length === 0 && buckets.scheduledToday.length === 0;
  const scrollRef = useRef<HTMLDivElement>(null);
  const addRef = useRef<HTMLInputElement>(null);
  const renderTask = useCallback((task: Task) => taskRowFor(task, rows, { shouldShowDate: false, onPointerDown: drag }), [rows, drag]);

  return (
    <div className="page">
      <PageHeader title="Today" subtitle={formatLongDay(today)} />
      <div className="today-body">
        <div className="today-list" ref={scrollRef}>
          <AddRow placeholder="Add a task for today" onAdd={addTask} inputRef={addRef} />
          {tasks !== undefined && groups.length > 0 && (
            <VirtualGroups groups={groups} scrollRef={scrollRef} itemKey={taskKey} renderItem={renderTask} rowHeight={rowHeight} />
          )}
          {tasks !== undefined && isEmpty && (
            <EmptyLine text="Nothing else for today." action={{ label: 'Add a task', onSelect: () => addRef.current?.focus() }} />
          )}
        </div>
        <TodayTimetable today={today} now={now} zone={zone} />
      </div>
    </div>
  );
}
