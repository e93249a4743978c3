// The right column of Today: the day's timetable. Events and task blocks of
// today (tasks with only a due date stay in the list), and the drop target of
// tasks dragged from the list.
//
// With a year of planning the day is a small part of what is stored: the
// timetable reads the events the calendar's day of today reads (no series
// that starts after it) and only the tasks whose time block touches the day,
// never those merely due near it. Its blocks are made once the three reads
// are in, and the day's occurrences are expanded again only when the events
// change (also between visits), so a page that opens with a year draws its
// grid once.
import { useEffect, useMemo, type ReactNode } from 'react';
import type { SqlValue } from '../../data/adapter';
import { eventFromRow, taskFromRow, type Event, type Task } from '../../data/records';
import { useAreas } from '../areas/areas';
import { expandEvents, type Occurrence } from '../../time/expand';
import { dayRange } from '../../time/ranges';
import { useCalendarActions } from '../calendar/calendar-actions';
import { calendarEventParams, calendarEvents, calendarItems } from '../calendar/calendar-items';
import { useViewRecords, ViewReads } from '../calendar/calendar-reads';
import { TimeGrid } from '../calendar/time-grid';

const none: never[] = [];

/**
 * The day's events and blocks, kept between visits: opened again on the same
 * day, the timetable reads only the rows changed meanwhile, and a row that did
 * not change keeps its record.
 */
const eventReads = new ViewReads<Event>('events', eventFromRow);
const taskReads = new ViewReads<Task>('tasks', taskFromRow);

/**
 * The day's occurrences as last expanded, kept between visits. Expansion
 * depends on the events, the day and the zone alone; the records of events
 * that did not change stay the same objects (`eventReads`), so Today opened
 * again on the same day asks the rule engine nothing, however many series a
 * year holds.
 */
let lastDay: { events: readonly Event[]; today: string; zone: string; occurrences: Occurrence[] } | undefined;

function occurrencesOfDay(events: readonly Event[], today: string, zone: string): Occurrence[] {
  const last = lastDay;
  if (
    last !== undefined &&
    last.today === today &&
    last.zone === zone &&
    last.events.length === events.length &&
    last.events.every((event, i) => event === events[i])
  )
    return last.occurrences;
  const occurrences = expandEvents({ events, range: dayRange(today, zone), timeZone: zone });
  lastDay = { events, today, zone, occurrences };
  return occurrences;
}

/**
 * The tasks whose time block overlaps the day in the viewer's zone (the
 * parameters: the day's end, then its start), found through the index of the
 * block's start. The unary plus keeps SQLite from choosing the index of the
 * trash instead.
 */
export const scheduledTasks = 'sched_start_at < ? AND sched_end_at > ? AND +deleted_at IS NULL';

export function scheduledTaskParams(today: string, zone: string): SqlValue[] {
  const day = dayRange(today, zone);
  return [day.end, day.start];
}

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
  const readEvents = useViewRecords(eventReads, calendarEvents, calendarEventParams(today, today));
  const readTasks = useViewRecords(taskReads, scheduledTasks, scheduledTaskParams(today, zone));
  const readAreas = useAreas();
  const events = readEvents ?? none;
  const tasks = readTasks ?? none;
  const dates = useMemo(() => [today], [today]);
  const occurrences = useMemo(
    () => (readEvents === undefined ? none : occurrencesOfDay(readEvents, today, zone)),
    [readEvents, today, zone],
  );
  const loaded = readEvents !== undefined && readTasks !== undefined && readAreas !== undefined;
  const items = useMemo(
    () => (loaded ? calendarItems({ occurrences, tasks: readTasks, areas: readAreas, timeZone: zone, includeDueTasks: false }) : none),
    [loaded, occurrences, readTasks, readAreas, zone],
  );
  const actions = useCalendarActions({ events, tasks, timeZone: zone });
  useEffect(markFirstTimetableFrame, []);
  return (
    <div className="today-timetable">
      <TimeGrid dates={dates} items={items} timeZone={zone} now={now} {...actions} />
    </div>
  );
}
