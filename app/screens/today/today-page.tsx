// Today: the day's open and overdue tasks beside the day's timetable. Tasks
// scheduled today are not listed; they show as blocks in the timetable. The
// list loads whole only the tasks near the part on screen (today-slice.ts).

import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import { newTask, type Task } from '../../data/records';
import { PageHeader } from '../../ui/page-header';
import { useSave } from '../../sync/save';
import { useTaskDrag } from '../rows/task-drag';
import { useScheduleDroppedTask } from '../calendar/calendar-actions';
import { formatLongDay } from '../format/dates';
import { AddRow, EmptyLine, taskRowFor } from '../rows/rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { usePageDay, useTaskRowContext } from '../rows/use-rows';
import { TodayTimetable } from './today-timetable';
import { useTodaySlice } from './today-slice';
import { reportBackgroundError } from '../../platform/errors';

const taskKey = (task: Task): string => task.id;
const rowHeight = 36;

export function TodayPage(): ReactNode {
  const { now, zone, today } = usePageDay();
  // The list comes before the timetable, and so do its reads: its rows wait
  // for two reads one after the other (the places, then the records), so its
  // first read goes out first and its second follows while the timetable draws.
  return (
    <div className="page">
      <PageHeader title="Today" subtitle={formatLongDay(today)} />
      <div className="today-body">
        <TodayList today={today} zone={zone} />
        <TodayTimetable today={today} now={now} zone={zone} />
      </div>
    </div>
  );
}

function TodayList(props: { today: string; zone: string }): ReactNode {
  const { today, zone } = props;
  const { slice, showRows } = useTodaySlice({ today, timeZone: zone });
  const save = useSave();
  // Every task listed, by its place alone: enough for a tick to find the next instance it would make.
  const rows = useTaskRowContext(slice?.placed, zone, today);
  // A row dragged onto the timetable gets a time block where it is dropped.
  const drag = useTaskDrag(useScheduleDroppedTask(zone));

  const addRef = useRef<HTMLInputElement>(null);
  // The add row is made once per day: a controlled input touches its element
  // at every render, and the list renders again as the rest of its window
  // arrives, after the page has drawn.
  const addRow = useMemo(() => {
    const addTask = (text: string) => {
      const task = newTask({ title: text.trim(), due: { kind: 'date', date: today }, now: Date.now() });
      save.tasks([task]).catch(reportBackgroundError);
    };
    return <AddRow placeholder="Add a task for today" onAdd={addTask} inputRef={addRef} />;
  }, [save, today]);
  const groups = useMemo(
    () =>
      slice?.groups.map((group): VirtualGroup<Task> => ({
        key: group.key,
        title: group.title,
        count: group.items.length,
        items: group.items,
      })),
    [slice],
  );
  const isEmpty = slice !== undefined && slice.groups.length === 0 && slice.scheduledToday === 0;
  const scrollRef = useRef<HTMLDivElement>(null);
  const renderTask = useCallback((task: Task) => taskRowFor(task, rows, { shouldShowDate: false, onPointerDown: drag }), [rows, drag]);

  return (
    <div className="today-list" ref={scrollRef}>
      {addRow}
      {groups !== undefined && groups.length > 0 && (
        <VirtualGroups
          groups={groups}
          scrollRef={scrollRef}
          itemKey={taskKey}
          renderItem={renderTask}
          rowHeight={rowHeight}
          onRowsShown={showRows}
        />
      )}
      {isEmpty && <EmptyLine text="Nothing else for today." action={{ label: 'Add a task', onSelect: () => addRef.current?.focus() }} />}
    </div>
  );
}
