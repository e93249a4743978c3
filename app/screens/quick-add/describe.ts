// The one-line preview of what quick add will make, shown while the user types:
// "Event · Mar 12 · 12:30 PM – 1:30 PM · Repeats · #work".

import { dateInZone } from '../../time/time';
import { formatShortDate, formatTime, formatTimeRange } from '../format/dates';
import { datePhrases } from '../format/entry';
import type { ParsedQuickAdd } from '../new-items/parse';

const separator = ' \u00b7 ';

/** Text in the title that reads as a date or time quick add did not take. */
const rangeStart = '(?:(?:-|–|to|until|till)\\s*)?';
const unreadPhrases = [
  // A date the grammar reads, left over because only the first one is taken, or one that does not exist (feb 30).
  ...datePhrases.map(({ pattern }) => new RegExp(`(?<=^|\\s)${rangeStart}(?:${pattern.source})(?=\\s|$)`, 'gi')),
  // A second time, or one that does not exist (25:00).
  new RegExp(`(?<=^|\\s)${rangeStart}(?:\\d{1,2}(?:[:.]\\d{2})?\\s*(?:am|pm)|\\d{1,2}:\\d{2}|noon)(?=\\s|$)`, 'gi'),
  // Dates written day first, or with a year after numbers: 28/12, 12/28/2026, 28.12.2026.
  /(?<![\w/.])(?:\d{1,2}\/\d{1,2}(?:\/\d{2,4})?|\d{1,2}\.\d{1,2}\.\d{2,4})(?![\w/.])/gi,
  // A range of hours without a marker (12-1), or the start of one whose end was read alone (12 - 1:30).
  /(?<![\w.:/–-])\d{1,2}(?::\d{2})?\s*[-–](?:\s*\d{1,2}(?::\d{2})?)?(?![\w.:/–-])/gi,
  // An hour without a marker or minutes: at 5.
  /(?<!\w)at\s+\d{1,2}(?![\w.:])/gi,
  // Spans and repetitions the grammar has no words for.
  /(?<!\w)(?:next|this|last)\s+(?:week|weekend|month|year)(?!\w)/gi,
  /(?<!\w)every\s+(?:\d+|other)\s+[a-z]+/gi,
  /(?<!\w)in\s+\d+\s*(?:months?|years?)(?!\w)/gi,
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

const notUnderstood = 'Not understood: ';

/** Whether the problems say some of the text was not read, so Enter should ask before filing. */
export function hasUnreadText(problems: readonly string[]): boolean {
  return problems.some((problem) => problem.startsWith(notUnderstood));
}

/**
 * What quick add could not apply, for the preview: an area that does not
 * exist (the item is filed under no area) and dates and times left in the
 * title: a second one, or one in a form it does not read. `areas` is absent while the areas load.
 */
export function quickAddProblems(parsed: ParsedQuickAdd, areas?: readonly { readonly name: string }[]): string[] {
  const problems: string[] = [];
  if (parsed.areaName !== undefined && areas !== undefined) {
    const wanted = parsed.areaName.toLowerCase();
    if (!areas.some((area) => area.name.toLowerCase() === wanted)) problems.push(`No area named ${parsed.areaName}`);
  }
  const found: { index: number; text: string }[] = [];
  for (const pattern of unreadPhrases)
    for (const match of parsed.title.matchAll(pattern)) found.push({ index: match.index, text: match[0] });
  for (const match of parsed.title.matchAll(/\S+/g)) if (isMistypedDayWord(match[0])) found.push({ index: match.index, text: match[0] });
  // In the order typed; of phrases that overlap, the first and longest.
  found.sort((a, b) => a.index - b.index || b.text.length - a.text.length);
  const unread: string[] = [];
  let covered = 0;
  for (const { index, text } of found) {
    if (index < covered) continue;
    unread.push(text);
    covered = index + text.length;
  }
  if (unread.length > 0) problems.push(`${notUnderstood}${unread.join(', ')}`);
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
