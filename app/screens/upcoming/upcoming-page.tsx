// Upcoming: the next 90 days, one group per date, each repeating series by its
// next occurrence, then the open tasks of that date (tasks have no end date).
// The page loads whole only the tasks near the part of the list on screen
// (upcoming-slice.ts).
//
// Working out each series' next occurrence is most of the cost of opening the
// page with many events. The page's event rows, their records and the
// occurrences worked out from them outlive the page: opened again on the same
// day, with no event changed meanwhile, it reads no event, finds the same
// records and takes the occurrences as they were; any changed row, or another
// day or zone, works them out again.

import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import type { Event } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import { areaColor, useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { addDays } from '../../time/time';
import { formatLongDay } from '../format/dates';
import { EmptyLine, EventRow, taskRowFor } from '../rows/rows';
import { openOccurrence, useIsOccurrenceSelected, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { upcomingOccurrences, type UpcomingItem } from './upcoming-groups';
import { useUpcomingEvents } from './upcoming-events';
import { useUpcomingSlice } from './upcoming-slice';
import { setQuickAddOpen } from '../ui-store';

const itemKey = (item: UpcomingItem): string =>
  item.kind === 'task' ? `task:${item.task.id}` : `event:${item.occurrence.seriesId}|${item.occurrence.recurrenceId}`;
const rowHeight = 36;

let lastOccurrences: { events: readonly Event[]; today: string; zone: string; occurrences: Occurrence[] } | undefined;

/** `upcomingOccurrences`, taken from the last time when the records, the day and the zone are the same. */
function occurrencesOf(events: readonly Event[], today: string, zone: string): Occurrence[] {
  const last = lastOccurrences;
  if (last && last.today === today && last.zone === zone && sameRecords(last.events, events)) return last.occurrences;
  const occurrences = upcomingOccurrences({ events, today, timeZone: zone });
  lastOccurrences = { events, today, zone, occurrences };
  return occurrences;
}

function sameRecords(a: readonly Event[], b: readonly Event[]): boolean {
  return a === b || (a.length === b.length && a.every((event, i) => event === b[i]));
}

function upcomingGroupTitle(date: string, today: string): string {
  if (date === today) return `Today \u00b7 ${formatLongDay(date)}`;
  if (date === addDays(today, 1)) return `Tomorrow \u00b7 ${formatLongDay(date)}`;
  return formatLongDay(date);
}

/** The titles of the days last listed, for `today`: a page opened again, or a list read again, formats no date again. */
let keptTitles: { today: string; byDate: Map<string, string> } = { today: '', byDate: new Map() };

function keptGroupTitle(date: string, today: string): string {
  if (keptTitles.today !== today) keptTitles = { today, byDate: new Map() };
  let title = keptTitles.byDate.get(date);
  if (title === undefined) keptTitles.byDate.set(date, (title = upcomingGroupTitle(date, today)));
  return title;
}

export function UpcomingPage(): ReactNode {
  const { zone, today } = usePageDay();
  const events = useUpcomingEvents(today);
  const areas = useAreas();
  const isOccurrenceSelected = useIsOccurrenceSelected();
  const occurrences = useMemo(() => (events ? occurrencesOf(events, today, zone) : undefined), [events, today, zone]);
  const { slice, showRows } = useUpcomingSlice({ today, timeZone: zone, occurrences });
  // Every open task listed, by its place alone: enough for a tick to find the next instance it would make.
  const rows = useTaskRowContext(slice?.placed, zone, today);
  const scrollRef = useRef<HTMLDivElement>(null);
  const listed = useMemo(
    () =>
      slice?.days.map((day): VirtualGroup<UpcomingItem> => ({
        key: day.date,
        title: keptGroupTitle(day.date, today),
        items: day.items,
      })),
    [slice, today],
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
          {listed?.length === 0 && (
            <EmptyLine
              text="Nothing scheduled in the next 90 days."
              action={{ label: 'Add a task', onSelect: () => setQuickAddOpen(true) }}
            />
          )}
          {listed !== undefined && listed.length > 0 && (
            <VirtualGroups
              groups={listed}
              scrollRef={scrollRef}
              itemKey={itemKey}
              renderItem={renderItem}
              rowHeight={rowHeight}
              onRowsShown={showRows}
            />
          )}
        </div>
      </div>
    </div>
  );
}
