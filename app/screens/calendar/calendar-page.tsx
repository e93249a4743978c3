// The calendar: day, week or month for the date in the address. The day and
// week views are the time grid, the month view the month grid; the header
// switches view and steps backwards, to today and forwards. An address that
// names no view or no real day (the 31st of February) shows the week of today
// instead.

import { useEffect, useMemo, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import type { Area } from '../../data/records';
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
import { calendarItems, type CalendarItem } from './calendar-items';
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

/**
 * Each view's items and what they were made from. The view's reads keep
 * their records while the page is closed (calendar-reads.ts): opened again
 * with nothing changed, it takes the items as they were instead of expanding
 * a year's series again.
 */
const lastItems = new Map<CalendarMode, { from: readonly unknown[]; items: CalendarItem[] }>();

/** What the items take from the areas, which each open lists anew. */
function areaColors(areas: readonly Area[]): string {
  return areas.map((area) => `${area.id} ${area.color}`).join('\n');
}

function keptItems(mode: CalendarMode, from: readonly unknown[], make: () => CalendarItem[]): CalendarItem[] {
  const kept = lastItems.get(mode);
  if (kept && kept.from.every((value, i) => value === from[i])) return kept.items;
  const items = make();
  lastItems.set(mode, { from, items });
  return items;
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
        ? keptItems(mode, [readEvents, readTasks, areaColors(readAreas), first, last, timeZone], () =>
            calendarItems({
              occurrences: expandEvents({ events: readEvents, range: dateRangeInterval(first, last, timeZone), timeZone }),
              tasks: readTasks,
              areas: readAreas,
              timeZone,
              includeDueTasks: true,
            }),
          )
        : noEvents,
    [loaded, mode, readEvents, readTasks, readAreas, first, last, timeZone],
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
