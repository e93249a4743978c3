// Today: the day's open and overdue tasks beside the day's timetable. Tasks
// scheduled today are not listed; they show as blocks in the timetable.

import { useMemo, type ReactNode } from 'react';
import { useTasksWhere } from '../../data/live-query';
import { newTask, type Task } from '../../data/records';
import { PageHeader } from '../../ui/page-header';
import { useSave } from '../../sync/save';
import { useTaskDrag } from '../tasks/task-drag';
import { todayBuckets, todayTaskParams, todayTasks } from '../../time/today';
import { useScheduleDroppedTask } from '../calendar/calendar-actions';
import { formatLongDay } from '../format/dates';
import { AddRow, EmptyLine, ListGroup, TaskRows } from '../rows/rows';
import { usePageDay, useTaskRowContext } from '../rows/use-rows';
import { TodayTimetable } from './today-timetable';
import { reportBackgroundError } from '../../platform/errors';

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
  const groups: [string, readonly Task[]][] = [
    ['Overdue', buckets.overdue],
    ['Today', buckets.dueToday],
    ['Done today', buckets.doneToday],
  ];
  const isEmpty = groups.every(([, list]) => list.length === 0) && buckets.scheduledToday.length === 0;

  return (
    <div className="page">
      <PageHeader title="Today" subtitle={formatLongDay(today)} />
      <div className="today-body">
        <div className="today-list">
          <AddRow placeholder="Add a task for today" onAdd={addTask} />
          {tasks !== undefined &&
            groups.map(
              ([title, list]) =>
                list.length > 0 && (
                  <ListGroup key={title} title={title} count={list.length}>
                    <TaskRows tasks={list} context={rows} shouldShowDate={false} onPointerDown={drag} />
                  </ListGroup>
                ),
            )}
          {tasks !== undefined && isEmpty && <EmptyLine text="Nothing else for today." />}
        </div>
        <TodayTimetable today={today} now={now} zone={zone} />
      </div>
    </div>
  );
}
