// The calendar: day, week or month for the date in the address. The day and
// week views are the time grid, the month view the month grid; the header
// switches view and steps backwards, to today and forwards. An address that
// names no view or no real day (the 31st of February) shows the week of today
// instead.

import { useEffect, useMemo, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { navigate } from '../../platform/navigation';
import { calendarWeekOfToday } from './route-checks';
import { setSelection } from '../ui-store';
import { expandEvents } from '../../time/expand';
import { dateRangeInterval } from '../../time/ranges';
import { systemTimeZone, todayInZone } from '../../time/time';
import { Button } from '../../ui/button';
import { IconButton } from '../../ui/icon-button';
import { SegmentedControl } from '../../ui/segmented-control';
import { formatLongDay, formatMonthTitle, formatShortDate } from '../format/dates';
import { useNow } from '../format/use-now';
import { useCalendarActions } from './calendar-actions';
import { calendarItems } from './calendar-items';
import { useCalendarEvents, useCalendarTasks } from './calendar-reads';
import { calendarPath, calendarViews, readCalendarAddress, stepDate, viewDates, type CalendarMode } from './calendar-dates';
import { MonthGrid } from './month-grid';
import { TimeGrid } from './time-grid';

const noEvents: never[] = [];

export function CalendarPage(props: { mode: string; date: string }): ReactNode {
  const address = readCalendarAddress(props.mode, props.date);
  useEffect(() => {
    if (!address) navigate(calendarWeekOfToday(), { replace: true });
  }, [address]);
  if (!address) return null;
  return <CalendarView mode={address.mode} date={address.date} timeZone={systemTimeZone()} />;
}

function calendarTitle(mode: CalendarMode, date: string, dates: readonly string[]): string {
  if (mode === 'day') return formatLongDay(date);
  if (mode === 'week') return `${formatShortDate(dates[0])} – ${formatShortDate(dates[6])}`;
  return formatMonthTitle(date);
}

function CalendarView(props: { mode: CalendarMode; date: string; timeZone: string }): ReactNode {
  const { mode, date, timeZone } = props;
  const now = useNow();
  const dates = useMemo(() => viewDates(mode, date), [mode, date]);
  const first = dates[0];
  const last = dates[dates.length - 1];
  const readEvents = useCalendarEvents(mode, first, last);
  const readTasks = useCalendarTasks(mode, first, last);
  const readAreas = useAreas();
  const events = readEvents ?? noEvents;
  const tasks = readTasks ?? noEvents;
  // The grid is filled once its three reads are in, not again as each one
  // arrives: a year's week holds hundreds of blocks, each drawn anew when the
  // items are made again.
  const loaded = readEvents !== undefined && readTasks !== undefined && readAreas !== undefined;
  const items = useMemo(
    () =>
      loaded
        ? calendarItems({
            occurrences: expandEvents({ events: readEvents, range: dateRangeInterval(first, last, timeZone), timeZone }),
            tasks: readTasks,
            areas: readAreas,
            timeZone,
            includeDueTasks: true,
          })
        : noEvents,
    [loaded, readEvents, readTasks, readAreas, first, last, timeZone],
  );
  const actions = useCalendarActions({ events, tasks, timeZone });

  const go = (nextMode: CalendarMode, nextDate: string): void => navigate(calendarPath(nextMode, nextDate));
  const actionsBar = (
    <>
      <SegmentedControl value={mode} options={calendarViews} label="View" onChange={(view) => go(view, date)} />
      <IconButton icon={ChevronLeft} label="Previous" onClick={() => go(mode, stepDate(mode, date, -1))} />
      <Button variant="quiet" onClick={() => go(mode, todayInZone(Date.now(), timeZone))}>
        Today
      </Button>
      <IconButton icon={ChevronRight} label="Next" onClick={() => go(mode, stepDate(mode, date, 1))} />
    </>
  );

  return (
    <div className="page calendar-page">
      <PageHeader title={calendarTitle(mode, date, dates)} actions={actionsBar} />
      <div className="calendar-body">
        {mode === 'month' ? (
          <MonthGrid
            anchor={date}
            items={items}
            timeZone={timeZone}
            now={now}
            onOpen={actions.onOpen}
            onPickDate={(picked) => {
              setSelection(undefined);
              go('day', picked);
            }}
          />
        ) : (
          <TimeGrid
            dates={dates}
            items={items}
            timeZone={timeZone}
            now={now}
            onOpen={actions.onOpen}
            onCreate={actions.onCreate}
            onChange={actions.onChange}
            onToggleTask={actions.onToggleTask}
          />
        )}
      </div>
    </div>
  );
}
