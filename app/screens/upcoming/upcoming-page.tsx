// Upcoming: the next 90 days, one group per date, each repeating series by its
// next occurrence, then the open tasks of that date (tasks have no end date).

import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import type { Task } from '../../data/records';
import { useEvents, useTasksWhere } from '../../data/live-query';
import { areaColor, useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { addDays } from '../../time/time';
import { formatLongDay } from '../format/dates';
import { EmptyLine, EventRow, taskRowFor } from '../rows/rows';
import { openOccurrence, useIsOccurrenceSelected, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import type { Occurrence } from '../../time/expand';
import { upcomingGroups, upcomingTaskParams, upcomingTasks } from './upcoming-groups';

type UpcomingItem = { kind: 'event'; occurrence: Occurrence } | { kind: 'task'; task: Task };

const itemKey = (item: UpcomingItem): string =>
  item.kind === 'task' ? `task:${item.task.id}` : `event:${item.occurrence.seriesId}|${item.occurrence.recurrenceId}`;
const rowHeight = 36;

function upcomingGroupTitle(date: string, today: string): string {
  if (date === today) return `Today \u00b7 ${formatLongDay(date)}`;
  if (date === addDays(today, 1)) return `Tomorrow \u00b7 ${formatLongDay(date)}`;
  return formatLongDay(date);
}

export function UpcomingPage(): ReactNode {
  const { zone, today } = usePageDay();
  const events = useEvents();
  const tasks = useTasksWhere(upcomingTasks, upcomingTaskParams(today));
  const areas = useAreas();
  const isOccurrenceSelected = useIsOccurrenceSelected();
  const rows = useTaskRowContext(tasks, zone, today);
  const groups = useMemo(
    () => (events && tasks ? upcomingGroups({ events, tasks, today, timeZone: zone }) : undefined),
    [events, tasks, today, zone],
  );
  const scrollRef = useRef<HTMLDivElement>(null);
  const listed = useMemo(
    () =>
      groups?.map(
        (group): VirtualGroup<UpcomingItem> => ({
          key: group.date,
          title: upcomingGroupTitle(group.date, today),
          items: [
            ...group.occurrences.map((occurrence) => ({ kind: 'event' as const, occurrence })),
            ...group.tasks.map((task) => ({ kind: 'task' as const, task })),
          ],
        }),
      ),
    [groups, today],
  );
  const renderItem = useCallback(
    (item: UpcomingItem) =>
      item.kind === 'task' ? (
        taskRowFor(item.task, rows, false)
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
          {groups?.length === 0 && <EmptyLine text="Nothing scheduled." />}
          {listed !== undefined && listed.length > 0 && (
            <VirtualGroups groups={listed} scrollRef={scrollRef} itemKey={itemKey} renderItem={renderItem} rowHeight={rowHeight} />
          )}
        </div>
      </div>
    </div>
  );
}
