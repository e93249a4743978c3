// Reminder schedule: which reminders fire in a window of time.
//
// "beforeStart" fires a number of minutes before the start (00:00 of the day
// in the viewer's zone for all-day items and date-due tasks). "atTime" fires
// at a time of day a number of days before the item's day: in the event's own
// zone for a timed event or a task due at a time, in the viewer's zone
// otherwise. Opaque reminders never fire.
//
// The poller asks every few seconds for a window of a few minutes and keys
// what it has shown by `firingKey`, so keys stay stable between calls:
// item type, item id, recurrence id (empty for a non-repeating event) and the
// fire time, joined by ":". For events the item id is the series' id, also
// when an exception row replaces the occurrence (its reminders then apply).
//
// A row that cannot be computed with (bad zone or date, a rule the engine
// refuses, a reminder time that is no time of day) loses only its own
// firings, which are reported; everything else still fires.

import { activeReminders, type Event, type Reminder, type Task } from '../data/records';
import { expandSeries } from './expand';
import { consoleProblemSink, isUsableInstant, isUsableZone, type ProblemSink } from './problems';
import { dateInZone, isTimeOfDay, msPerDay, msPerMinute, toEpochMs, addDays } from './time';
import { dayStartIn } from './wall-clock';
import { errorText } from '../platform/errors';

type ReminderAnchor =
  { readonly kind: 'instant'; readonly at: number; readonly timeZone: string } | { readonly kind: 'date'; readonly date: string };

export interface ReminderFiring {
  readonly key: string;
  readonly itemType: 'event' | 'task';
  readonly itemId: string;
  readonly recurrenceId?: string;
  readonly fireAt: number;
}

function firingKey(firing: Omit<ReminderFiring, 'key'>): string {
  return `${firing.itemType}:${firing.itemId}:${firing.recurrenceId ?? ''}:${firing.fireAt}`;
}

export function reminderFireAt(reminder: Reminder, anchor: ReminderAnchor, timeZone: string): number {
  if (reminder.kind === 'beforeStart') {
    const base = anchor.kind === 'instant' ? anchor.at : dayStartIn(anchor.date, timeZone);
    return base - reminder.minutes * msPerMinute;
  }
  if (reminder.kind !== 'atTime') throw new RangeError('an opaque reminder has no fire time');
  if (!isTimeOfDay(reminder.time)) throw new RangeError(`reminder time "${reminder.time}" is no time of day`);
  const day = anchor.kind === 'instant' ? dateInZone(anchor.at, anchor.timeZone) : anchor.date;
  const zone = anchor.kind === 'instant' ? anchor.timeZone : timeZone;
  return toEpochMs(addDays(day, -reminder.daysBefore), reminder.time, zone);
}

/** How long before its start an item's earliest reminder can fire. */
export function reminderLead(reminders: readonly Reminder[]): number {
  let lead = 0;
  for (const r of reminders) {
    if (r.kind === 'beforeStart') lead = Math.max(lead, r.minutes * msPerMinute);
    else if (r.kind === 'atTime') lead = Math.max(lead, (r.daysBefore + 2) * msPerDay);
  }
  return Number.isFinite(lead) ? lead : 0;
}

function isUsableReminder(r: Reminder): boolean {
  if (r.kind === 'beforeStart') return Number.isInteger(r.minutes) && r.minutes >= 0 && isUsableInstant(r.minutes * msPerMinute);
  if (r.kind === 'atTime') return Number.isInteger(r.daysBefore) && r.daysBefore >= 0 && r.daysBefore <= 100_000;
  return false;
}

interface Sink {
  readonly firings: ReminderFiring[];
  readonly report: ProblemSink;
}

function fire(
  sink: Sink,
  table: 'events' | 'tasks',
  rowId: string,
  reminders: readonly Reminder[],
  anchor: ReminderAnchor,
  timeZone: string,
  item: Omit<ReminderFiring, 'key' | 'fireAt'>,
): void {
  for (const reminder of reminders) {
    try {
      if (!isUsableReminder(reminder)) throw new RangeError(`unusable reminder ${JSON.stringify(reminder)}`);
      const firing = { ...item, fireAt: reminderFireAt(reminder, anchor, timeZone) };
      sink.firings.push({ key: firingKey(firing), ...firing });
    } catch (error) {
      sink.report({ table, id: rowId, reason: errorText(error) });
    }
  }
}

export function reminderSchedule(input: {
  events: readonly Event[];
  exceptions: readonly Event[];
  tasks: readonly Task[];
  now: number;
  until: number;
  timeZone: string;
  onProblem?: ProblemSink;
}): ReminderFiring[] {
  const { now, until, timeZone } = input;
  const sink: Sink = { firings: [], report: input.onProblem ?? consoleProblemSink };
  let exceptionLead = 0;
  for (const row of input.exceptions) exceptionLead = Math.max(exceptionLead, reminderLead(activeReminders(row.reminders)));

  for (const event of input.events) {
    try {
      const lead = Math.max(exceptionLead, reminderLead(activeReminders(event.reminders)));
      const occurrences = expandSeries({
        series: event,
        exceptions: input.exceptions,
        range: { start: now - msPerDay, end: until + lead },
        timeZone,
        onProblem: sink.report,
      });
      const recurrenceIdFor = event.recurrence !== undefined;
      for (const o of occurrences) {
        const anchor: ReminderAnchor =
          o.timing.kind === 'timed'
            ? { kind: 'instant', at: o.timing.start, timeZone: o.timing.timeZone }
            : { kind: 'date', date: o.timing.startDate };
        const item = recurrenceIdFor
          ? { itemType: 'event' as const, itemId: o.seriesId, recurrenceId: o.recurrenceId }
          : { itemType: 'event' as const, itemId: o.seriesId };
        fire(sink, 'events', o.event.id, activeReminders(o.event.reminders), anchor, timeZone, item);
      }
    } catch (error) {
      sink.report({ table: 'events', id: event.id, reason: errorText(error) });
    }
  }

  for (const task of input.tasks) {
    if (task.deletedAt !== undefined || task.completedAt !== undefined || !task.due) continue;
    const due = task.due;
    let anchor: ReminderAnchor;
    if (due.kind === 'time') {
      if (!isUsableInstant(due.at) || !isUsableZone(due.timeZone)) {
        sink.report({ table: 'tasks', id: task.id, reason: `invalid due time ${due.at} in "${due.timeZone}"` });
        continue;
      }
      anchor = { kind: 'instant', at: due.at, timeZone: due.timeZone };
    } else {
      anchor = { kind: 'date', date: due.date };
    }
    fire(sink, 'tasks', task.id, activeReminders(task.reminders), anchor, timeZone, { itemType: 'task', itemId: task.id });
  }

  return sink.firings
    .filter((f) => f.fireAt >= now && f.fireAt < until)
    .sort((a, b) => a.fireAt - b.fireAt || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}
