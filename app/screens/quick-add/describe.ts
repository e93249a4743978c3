// The one-line preview of what quick add will make, shown while the user types:
// "Event · Mar 12 · 12:30 PM – 1:30 PM · Repeats · #work".

import { dateInZone } from '../../time/time';
import { formatShortDate, formatTime, formatTimeRange } from '../format/dates';
import type { ParsedQuickAdd } from './parse';

const separator = ' \u00b7 ';

const monthWords = 'jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec';
/** Dates in forms the grammar does not read: 28/12, 28.12.2026, 15 Dec. */
const unreadDates = [
  /(?<![\w/.])(?:\d{1,2}\/\d{1,2}(?:\/\d{2,4})?|\d{1,2}\.\d{1,2}\.\d{2,4})(?![\w/.])/gi,
  new RegExp(`(?<!\\w)\\d{1,2}(?:st|nd|rd|th)?\\s+(?:${monthWords})[a-z]*\\.?(?!\\w)`, 'gi'),
];
/** Day words the grammar reads; a word one typing slip away from one was meant as a date. */
const dayWords = ['today', 'tonight', 'tomorrow', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];

/** Edits (insert, delete, replace, swap of neighbours) between two short words. */
function editDistance(a: string, b: string): number {
  const d: number[][] = Array.from({ length: a.length + 1 }, (_, i) =>
    Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)),
  );
  for (let i = 1; i <= a.length; i += 1) {
    for (let j = 1; j <= b.length; j += 1) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let best = Math.min(d[i - 1]![j]! + 1, d[i]![j - 1]! + 1, d[i - 1]![j - 1]! + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) best = Math.min(best, d[i - 2]![j - 2]! + 1);
      d[i]![j] = best;
    }
  }
  return d[a.length]![b.length]!;
}

function isMistypedDayWord(word: string): boolean {
  const lower = word.toLowerCase();
  return (
    lower.length >= 5 && dayWords.some((day) => day !== lower && Math.abs(day.length - lower.length) <= 1 && editDistance(day, lower) === 1)
  );
}

/**
 * What quick add could not apply, for the preview: an area that does not
 * exist (the item is filed under no area) and dates left in the title in a
 * form it does not read. `areas` is absent while the areas load.
 */
export function quickAddProblems(parsed: ParsedQuickAdd, areas?: readonly { readonly name: string }[]): string[] {
  const problems: string[] = [];
  if (parsed.areaName !== undefined && areas !== undefined) {
    const wanted = parsed.areaName.toLowerCase();
    if (!areas.some((area) => area.name.toLowerCase() === wanted)) problems.push(`No area named ${parsed.areaName}`);
  }
  const unread: string[] = [];
  for (const pattern of unreadDates) for (const match of parsed.title.matchAll(pattern)) unread.push(match[0]);
  for (const word of parsed.title.split(/\s+/)) if (isMistypedDayWord(word)) unread.push(word);
  if (unread.length > 0) problems.push(`Not understood: ${unread.join(', ')}`);
  return problems;
}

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
