// An area's upcoming events: the next 60 days, one row per series.

import type { Event } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import { nextOccurrences } from '../upcoming/upcoming-groups';

export const areaUpcomingDays = 60;

export function areaUpcomingEvents(input: { events: readonly Event[]; areaId: string; today: string; timeZone: string }): Occurrence[] {
  const { areaId } = input;
  // Exception rows come along whatever their area: an occurrence is the
  // area's when the row that shows it (series or exception) is.
  const rows = input.events.filter((e) => e.areaId === areaId || e.seriesId !== undefined);
  return nextOccurrences({ events: rows, first: input.today, days: areaUpcomingDays + 1, timeZone: input.timeZone }).filter(
    (o) => o.event.areaId === areaId,
  );
}
