// The one-line preview of what quick add will make, shown while the user types:
// "Event · Mar 12 · 12:30 PM – 1:30 PM · Repeats · #work".

import { dateInZone } from '../../time/time';
import { formatShortDate, formatTime, formatTimeRange } from '../format/dates';
import type { ParsedQuickAdd } from './parse';

const separator = ' \u00b7 ';

export function describeQuickAdd(parsed: ParsedQuickAdd, viewerZone: string): string {
  const parts: string[] = [];
  if (parsed.kind === 'note') {
    parts.push('Note');
  } else if (parsed.kind === 'task') {
    parts.push('Task');
    const due = parsed.due;
    if (due?.kind === 'date') parts.push(formatShortDate(due.date));
    if (due?.kind === 'time') parts.push(formatShortDate(dateInZone(due.at, due.timeZone)), formatTime(due.at, due.timeZone));
  } else {
    parts.push('Event');
    const timing = parsed.timing;
    if (timing.kind === 'allDay') parts.push(formatShortDate(timing.startDate), 'All day');
    else parts.push(formatShortDate(dateInZone(timing.start, viewerZone)), formatTimeRange(timing.start, timing.end, viewerZone));
  }
  if (parsed.kind !== 'note' && parsed.recurrence !== undefined) parts.push('Repeats');
  if (parsed.areaName !== undefined) parts.push(`#${parsed.areaName}`);
  return parts.join(separator);
}

/** The preview line: the title, a spaced middle dot, and the description. */
export function previewLine(parsed: ParsedQuickAdd, viewerZone: string): string {
  return `${parsed.title}  \u00b7  ${describeQuickAdd(parsed, viewerZone)}`;
}
