// The right column of Today: the day's timetable. Events and task blocks of
// today (tasks with only a due date stay in the list), and the drop target of
// tasks dragged from the list.
import { useEffect, useMemo, type ReactNode } from 'react';
import { useEventsWhere, useTasksWhere } from '../../data/live-query';
import { eventsBetween, eventsBetweenParams } from '../../time/event-reads';
import { useAreas } from '../areas/areas';
import { expandEvents } from '../../time/expand';
import { dayRange } from '../../time/ranges';
import { useCalendarActions } from '../calendar/calendar-actions';
import { calendarItems, calendarTaskParams, calendarTasks } from '../calendar/calendar-items';
import { TimeGrid } from '../calendar/time-grid';

const none: never[] = [];

/** The page's first frame with a timetable, as a performance mark (read by the start benchmark). */
function markFirstTimetableFrame(): void {
  if (performance.getEntriesByName('today-timetable-painted').length > 0) return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (performance.getEntriesByName('today-timetable-painted').length === 0) performance.mark('today-timetable-painted');
    }),
  );
}

export function TodayTimetable(props: { today: string; now: number; zone: string }): ReactNode {
  const { today, now, zone } = props;
  const events = useEventsWhere(eventsBetween, eventsBetweenParams(today, today)) ?? none;
  const tasks = useTasksWhere(calendarTasks, calendarTaskParams(today, today)) ?? none;
  const areas = useAreas() ?? none;
  const dates = useMemo(() => [today], [today]);
  const items = useMemo(
    () =>
      calendarItems({
        occurrences: expandEvents({ events, range: dayRange(today, zone), timeZone: zone }),
        tasks,
        areas,
        timeZone: zone,
        includeDueTasks: false,
      }),
    [events, tasks, areas, today, zone],
  );
  const actions = useCalendarActions({ events, tasks, timeZone: zone });
  useEffect(markFirstTimetableFrame, []);
  return (
    <div className="today-timetable">
      <TimeGrid dates={dates} items={items} timeZone={zone} now={now} {...actions} />
    </div>
  );
}
