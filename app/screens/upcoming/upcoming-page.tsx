// Upcoming: the next 90 days, one group per date, each repeating series by its
// next occurrence, then the open tasks of that date (tasks have no end date).

import { useMemo, type ReactNode } from 'react';
import { useEvents, useTasks } from '../../data/live-query';
import { areaColor, useAreas } from '../../shell/areas';
import { PageHeader } from '../../shell/layouts/page-header';
import { addDays, systemTimeZone, todayInZone } from '../../time/time';
import { formatLongDay } from '../format/dates';
import { useNow } from '../format/use-now';
import { EmptyLine, EventRow, ListGroup, TaskRow } from '../rows/rows';
import { openOccurrence, openTask, useIsOccurrenceSelected, useSelectedTaskId, useToggleTask } from '../rows/use-rows';
import { upcomingGroups } from './upcoming-groups';

export function upcomingGroupTitle(date: string, today: string): string {
  if (date === today) return `Today \u00b7 ${formatLongDay(date)}`;
  if (date === addDays(today, 1)) return `Tomorrow \u00b7 ${formatLongDay(date)}`;
  return formatLongDay(date);
}

export function UpcomingPage(): ReactNode {
  const now = useNow();
  const zone = systemTimeZone();
  const today = todayInZone(now, zone);
  const events = useEvents();
  const tasks = useTasks();
  const areas = useAreas();
  const selectedTaskId = useSelectedTaskId();
  const isOccurrenceSelected = useIsOccurrenceSelected();
  const toggle = useToggleTask(tasks ?? [], zone);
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
              {group.tasks.map((task) => (
                <TaskRow
                  key={task.id}
                  task={task}
                  zone={zone}
                  today={today}
                  shouldShowDate={false}
                  isSelected={task.id === selectedTaskId}
                  onToggle={toggle}
                  onOpen={openTask}
                />
              ))}
            </ListGroup>
          ))}
        </div>
      </div>
    </div>
  );
}
