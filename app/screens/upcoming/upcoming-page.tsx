// Upcoming: the next 90 days, one group per date, each repeating series by its
// next occurrence, then the open tasks of that date (tasks have no end date).

import { useMemo, type ReactNode } from 'react';
import { useEvents, useTasks } from '../../data/live-query';
import { areaColor, useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { addDays } from '../../time/time';
import { formatLongDay } from '../format/dates';
import { EmptyLine, EventRow, ListGroup, TaskRows } from '../rows/rows';
import { openOccurrence, useIsOccurrenceSelected, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { upcomingGroups } from './upcoming-groups';

export function upcomingGroupTitle(date: string, today: string): string {
  if (date === today) return `Today \u00b7 ${formatLongDay(date)}`;
  if (date === addDays(today, 1)) return `Tomorrow \u00b7 ${formatLongDay(date)}`;
  return formatLongDay(date);
}

export function UpcomingPage(): ReactNode {
  const { zone, today } = usePageDay();
  const events = useEvents();
  const tasks = useTasks();
  const areas = useAreas();
  const isOccurrenceSelected = useIsOccurrenceSelected();
  const rows = useTaskRowContext(tasks, zone, today);
  const groups = useMemo(
    () => (events && tasks ? upcomingGroups({ events, tasks, today, timeZone: zone }) : undefined),
    [events, tasks, today, zone],
  );
  const colorOf = (areaId: string | undefined) => areaColor(areas?.find((a) => a.id === areaId)?.color);

  return (
    <div className="page">
      <PageHeader title="Upcoming" />
      <div className="page-scroll">
        <div className="page-column">
          {groups?.length === 0 && <EmptyLine text="Nothing scheduled." />}
          {groups?.map((group) => (
            <ListGroup key={group.date} title={upcomingGroupTitle(group.date, today)}>
              {group.occurrences.map((occurrence) => (
                <EventRow
                  key={`${occurrence.seriesId}|${occurrence.recurrenceId}`}
                  occurrence={occurrence}
                  color={colorOf(occurrence.event.areaId)}
                  zone={zone}
                  isSelected={isOccurrenceSelected(occurrence)}
                  onOpen={openOccurrence}
                />
              ))}
              <TaskRows tasks={group.tasks} context={rows} shouldShowDate={false} />
            </ListGroup>
          ))}
        </div>
      </div>
    </div>
  );
}
