// Upcoming: the next 90 days, one group per date, each repeating series by its
// next occurrence, then the open tasks of that date (tasks have no end date).

import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import type { Task } from '../../data/records';
import { useEventsWhere, useTasksWhere } from '../../data/live-query';
import { eventsBetween, eventsBetweenParams } from '../../time/event-reads';
import { areaColor, useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { addDays } from '../../time/time';
import { formatLongDay } from '../format/dates';
import { EmptyLine, EventRow, taskRowFor } from '../rows/rows';
import { openOccurrence, useIsOccurrenceSelected, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import type { Occurrence } from '../../time/expand';
import { upcomingDays, upcomingGroups, upcomingOccurrences, upcomingTaskParams, upcomingTasks } from './upcoming-groups';
import { timingBounds } from '../../time/ranges';
import { taskTimeOfDay } from '../rows/task-meta';
import { setQuickAddOpen } from '../ui-store';

type UpcomingItem = { kind: 'event'; occurrence: Occurrence } | { kind: 'task'; task: Task };

const itemKey = (item: UpcomingItem): string =>
  item.kind === 'task' ? `task:${item.task.id}` : `event:${item.occurrence.seriesId}|${item.occurrence.recurrenceId}`;
const rowHeight = 36;

function upcomingGroupTitle(date: string, today: string): string {
  if (date === today) return `Today \u00b7 ${formatLongDay(date)}`;
  if (date === addDays(today, 1)) return `Tomorrow \u00b7 ${formatLongDay(date)}`;
  return formatLongDay(date);
}

/**
 * A day's rows in the order of the day: all-day events, then events and tasks
 * with a time by their start, then the tasks of the whole day.
 */
function dayOrder(occurrences: readonly Occurrence[], tasks: readonly Task[], zone: string): UpcomingItem[] {
  const timed: { at: number; item: UpcomingItem }[] = [];
  const first: UpcomingItem[] = [];
  const last: UpcomingItem[] = [];
  for (const occurrence of occurrences) {
    if (occurrence.timing.kind === 'allDay') first.push({ kind: 'event', occurrence });
    else timed.push({ at: timingBounds(occurrence.timing, zone).start, item: { kind: 'event', occurrence } });
  }
  for (const task of tasks) {
    const at = taskTimeOfDay(task);
    if (at === undefined) last.push({ kind: 'task', task });
    else timed.push({ at, item: { kind: 'task', task } });
  }
  timed.sort((a, b) => a.at - b.at);
  return [...first, ...timed.map((entry) => entry.item), ...last];
}

export function UpcomingPage(): ReactNode {
  const { zone, today } = usePageDay();
  const events = useEventsWhere(eventsBetween, eventsBetweenParams(today, addDays(today, upcomingDays + 1)));
  const tasks = useTasksWhere(upcomingTasks, upcomingTaskParams(today));
  const areas = useAreas();
  const isOccurrenceSelected = useIsOccurrenceSelected();
  const rows = useTaskRowContext(tasks, zone, today);
  const occurrences = useMemo(() => (events ? upcomingOccurrences({ events, today, timeZone: zone }) : undefined), [events, today, zone]);
  const groups = useMemo(
    () => (occurrences && tasks ? upcomingGroups({ occurrences, tasks, today, timeZone: zone }) : undefined),
    [occurrences, tasks, today, zone],
  );
  const scrollRef = useRef<HTMLDivElement>(null);
  const listed = useMemo(
    () =>
      groups?.map((group): VirtualGroup<UpcomingItem> => ({
        key: group.date,
        title: upcomingGroupTitle(group.date, today),
        items: dayOrder(group.occurrences, group.tasks, zone),
      })),
    [groups, today, zone],
  );
  const renderItem = useCallback(
    (item: UpcomingItem) =>
      item.kind === 'task' ? (
        taskRowFor(item.task, rows, { shouldShowDate: false, hasTimeColumn: true })
      ) : (
        <EventRow
          occurrence={item.occurrence}
          color={areaColor(areas?.find((a) => a.id === item.occurrence.event.areaId)?.color)}
          zone={zone}
          isSelected={isOccurrenceSelected(item.occurrence)}
          onOpen={openOccurrence}
        />
      ),
    [rows, areas, zone, isOccurrenceSelected],
  );

  return (
    <div className="page">
      <PageHeader title="Upcoming" />
      <div className="page-scroll" ref={scrollRef}>
        <div className="page-column">
          {groups?.length === 0 && (
            <EmptyLine
              text="Nothing scheduled in the next 90 days."
              action={{ label: 'Add a task', onSelect: () => setQuickAddOpen(true) }}
            />
          )}
          {listed !== undefined && listed.length > 0 && (
            <VirtualGroups groups={listed} scrollRef={scrollRef} itemKey={itemKey} renderItem={renderItem} rowHeight={rowHeight} />
          )}
        </div>
      </div>
    </div>
  );
}
