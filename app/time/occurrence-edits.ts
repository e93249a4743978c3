// Editing and deleting occurrences of a repeating event.
//
// The user picks a scope: this event only, this and the following events, or
// all events. Each operation is pure and returns the event rows to save in one
// call: an exception row, a changed series, a series cut short plus a new one
// split off it, soft deletions.
//
// - "this": the occurrence's exception row (derived id, brought back when it
//   was deleted) with the patch; an exception row never carries a rule.
// - "all": the series with the patch; a new timing moves the whole series by
//   the amount the edited occurrence moved. Exceptions that stop being
//   occurrences are soft-deleted.
// - "following": the series ends by UNTIL just before the occurrence, and a
//   new series (splitFromId = the old one) starts there with the patch; later
//   exception rows move to it under new derived ids.
//
// Moving occurrences to another day: a rule that names its days (BYDAY,
// BYMONTHDAY, BYMONTH) would keep the occurrences where they were while the
// edit looked saved. When an "all" or "following" edit moves the occurrence
// to another day, the rule's plain weekdays of a daily or weekly rule move
// with it; when the moved occurrence still would not fall where the user put
// it, the edit is refused with MoveRefusedError and nothing is saved.

import { localSource, type Event, type EventStatus, type EventTiming, type Reminder } from '../data/records';
import {
  isOccurrence,
  liveExceptionsOf,
  occurrenceTiming,
  occurrencesBefore,
  recurrenceIdInstant,
  recurrenceIdOf,
  supportedRuleOf,
  winningExceptions,
} from './expand';
import { newId, occurrenceRowId } from '../data/ids';
import { formatRecurrence, ruleWithLimits, weekdays, type RuleUntil, type SupportedRule } from './rule';
import { addDays, dateInZone, daysBetween, epochToLocal, localToEpochMs } from './time';

export type EditScope = 'this' | 'following' | 'all';

export const editScopeLabels: Readonly<Record<EditScope, string>> = {
  this: 'This event',
  following: 'This and following events',
  all: 'All events',
};

export interface EventPatch {
  readonly title?: string;
  readonly location?: string | null;
  readonly areaId?: string | null;
  readonly timing?: EventTiming;
  readonly recurrence?: string | null;
  readonly status?: EventStatus;
  readonly reminders?: readonly Reminder[];
}

class NotAnOccurrenceError extends Error {
  override readonly name = 'NotAnOccurrenceError';
  constructor(recurrenceId: string, seriesId: string) {
    super(`recurrenceId ${recurrenceId} is not an occurrence of series ${seriesId}`);
  }
}

/** An edit of several occurrences that could not put them where the user moved them. */
export class MoveRefusedError extends Error {
  override readonly name = 'MoveRefusedError';
  constructor(date: string) {
    super(
      `These events can't be moved to ${date}: their repeat rule keeps them on other days. ` +
        'Change the repeat rule, or move only this event.',
    );
  }
}

type Fields = Record<string | symbol, unknown>;

function without<T extends object>(row: T, ...keys: string[]): T {
  const copy = { ...row } as Fields;
  for (const key of keys) delete copy[key];
  return copy as T;
}

// ---------------------------------------------------------------- building blocks

function applyEventPatch(event: Event, patch: EventPatch, now: number): Event {
  const next: Fields = { ...event };
  if (patch.title !== undefined) next.title = patch.title;
  if (patch.timing !== undefined) next.timing = patch.timing;
  if (patch.status !== undefined) next.status = patch.status;
  if (patch.reminders !== undefined) next.reminders = patch.reminders;
  for (const key of ['location', 'areaId', 'recurrence'] as const) {
    const value = patch[key];
    if (value === null) delete next[key];
    else if (value !== undefined) next[key] = value;
  }
  next.updatedAt = now;
  return next as unknown as Event;
}

function softDelete<T extends { readonly deletedAt?: number; readonly updatedAt: number }>(row: T, now: number): T {
  return { ...row, deletedAt: now, updatedAt: now };
}

function assertOccurrence(series: Event, recurrenceId: string): void {
  if (!isOccurrence(series, recurrenceId)) throw new NotAnOccurrenceError(recurrenceId, series.id);
}

function isFirstOrSingle(series: Event, recurrenceId: string): boolean {
  return !supportedRuleOf(series) || recurrenceId === recurrenceIdOf(series.timing);
}

function truncationUntil(series: Event, recurrenceId: string): RuleUntil {
  if (series.timing.kind === 'allDay') return { kind: 'date', date: addDays(recurrenceId, -1) };
  return { kind: 'instant', at: (recurrenceIdInstant(recurrenceId) as number) - 1000 };
}

/** The series ending by UNTIL just before the occurrence; its COUNT goes. */
function truncateSeries(series: Event, recurrenceId: string, now: number): Event {
  const rule = supportedRuleOf(series);
  if (!rule) return series;
  const until = truncationUntil(series, recurrenceId);
  return { ...series, recurrence: formatRecurrence(ruleWithLimits(rule, { until })), updatedAt: now };
}

function newExceptionRow(series: Event, recurrenceId: string, now: number): Event {
  return {
    ...without(series, 'externalId', 'recurrence', 'splitFromId', 'deletedAt'),
    id: occurrenceRowId(series.id, recurrenceId),
    source: localSource,
    timing: occurrenceTiming(series, recurrenceId),
    seriesId: series.id,
    recurrenceId,
    createdAt: now,
    updatedAt: now,
  };
}

/** The series' timing when the occurrence `recurrenceId` moves to `newTiming` under scope "all". */
function shiftSeriesTiming(series: Event, recurrenceId: string, newTiming: EventTiming): EventTiming {
  const old = occurrenceTiming(series, recurrenceId);
  const s = series.timing;
  if (s.kind === 'allDay' && old.kind === 'allDay' && newTiming.kind === 'allDay') {
    const startDate = addDays(s.startDate, daysBetween(old.startDate, newTiming.startDate));
    return { kind: 'allDay', startDate, endDate: addDays(startDate, daysBetween(newTiming.startDate, newTiming.endDate)) };
  }
  if (s.kind === 'timed' && old.kind === 'timed' && newTiming.kind === 'timed') {
    const delta = epochToLocal(old.start, old.timeZone).until(epochToLocal(newTiming.start, newTiming.timeZone), {
      largestUnit: 'days',
    });
    const start = localToEpochMs(epochToLocal(s.start, s.timeZone).add(delta), newTiming.timeZone);
    return { kind: 'timed', start, end: start + (newTiming.end - newTiming.start), timeZone: newTiming.timeZone };
  }
  return newTiming;
}

// ---------------------------------------------------------------- moves to another day

function localStartDate(timing: EventTiming): string {
  return timing.kind === 'allDay' ? timing.startDate : dateInZone(timing.start, timing.timeZone);
}

/** A daily or weekly rule's plain weekdays moved by `days`, or nothing when the rule names days otherwise. */
function shiftWeekdays(rule: SupportedRule, days: number): SupportedRule | undefined {
  if (rule.frequency !== 'DAILY' && rule.frequency !== 'WEEKLY') return undefined;
  if (rule.byDay.length === 0 || rule.byMonthDay.length > 0 || rule.byMonth.length > 0) return undefined;
  if (rule.byDay.some((d) => d.ordinal !== undefined)) return undefined;
  const step = ((days % 7) + 7) % 7;
  return {
    ...rule,
    byDay: rule.byDay.map((d) => ({ weekday: weekdays[(weekdays.indexOf(d.weekday) + step) % 7] })),
  };
}

/**
 * `updated` (a series whose occurrence `target` should exist) as it is, or
 * with its weekdays moved by `days` when that makes `target` an occurrence;
 * refused otherwise.
 */
function keepWhereMoved(updated: Event, target: EventTiming, days: number, mayRewriteRule: boolean): Event {
  const rule = supportedRuleOf(updated);
  const targetId = recurrenceIdOf(target);
  if (!rule || isOccurrence(updated, targetId)) return updated;
  if (mayRewriteRule) {
    const shifted = shiftWeekdays(rule, days);
    if (shifted) {
      const candidate = { ...updated, recurrence: formatRecurrence(shifted) };
      if (isOccurrence(candidate, targetId)) return candidate;
    }
  }
  throw new MoveRefusedError(localStartDate(target));
}

function timingMovedByDays(timing: EventTiming, days: number): EventTiming {
  if (timing.kind === 'allDay') {
    return { kind: 'allDay', startDate: addDays(timing.startDate, days), endDate: addDays(timing.endDate, days) };
  }
  const start = localToEpochMs(epochToLocal(timing.start, timing.timeZone).add({ days }), timing.timeZone);
  return { kind: 'timed', start, end: start + (timing.end - timing.start), timeZone: timing.timeZone };
}

// ---------------------------------------------------------------- scopes

interface EditInput {
  readonly series: Event;
  readonly exceptions: readonly Event[];
  readonly recurrenceId: string;
  readonly patch: EventPatch;
  readonly now: number;
}

function editThisOccurrence(input: EditInput): Event[] {
  const { series, exceptions, recurrenceId, patch, now } = input;
  const rowId = occurrenceRowId(series.id, recurrenceId);
  const stored = exceptions.find((row) => row.id === rowId);
  const base = winningExceptions(series, exceptions).get(recurrenceId) ?? stored ?? newExceptionRow(series, recurrenceId, now);
  const row: Event = without(
    { ...base, id: rowId, seriesId: series.id, createdAt: stored ? stored.createdAt : base.createdAt },
    'deletedAt',
  );
  return [applyEventPatch(row, { ...patch, recurrence: null }, now)];
}

function editAllOccurrences(input: EditInput): Event[] {
  const { series, exceptions, recurrenceId, patch, now } = input;
  let updated = applyEventPatch(
    series,
    patch.timing ? { ...patch, timing: shiftSeriesTiming(series, recurrenceId, patch.timing) } : patch,
    now,
  );
  if (patch.timing) {
    const days = daysBetween(localStartDate(occurrenceTiming(series, recurrenceId)), localStartDate(patch.timing));
    if (days !== 0) updated = keepWhereMoved(updated, patch.timing, days, patch.recurrence === undefined);
  }
  const deleted =
    patch.timing !== undefined || patch.recurrence !== undefined
      ? liveExceptionsOf(series, exceptions)
          .filter((row) => !isOccurrence(updated, row.recurrenceId as string))
          .map((row) => softDelete(row, now))
      : [];
  return [updated, ...deleted];
}

function editFollowingOccurrences(input: EditInput): Event[] {
  const { series, exceptions, recurrenceId, patch, now } = input;
  const rule = supportedRuleOf(series);
  if (!rule || isFirstOrSingle(series, recurrenceId)) return editAllOccurrences(input);

  const live = liveExceptionsOf(series, exceptions);
  const winners = winningExceptions(series, exceptions);
  const w = winners.get(recurrenceId);
  const base = w ?? series;
  const count = rule.count === undefined ? undefined : rule.count - occurrencesBefore(series, recurrenceId);
  const plain = occurrenceTiming(series, recurrenceId);
  const fresh: Event = {
    ...without(base, 'externalId', 'seriesId', 'recurrenceId', 'deletedAt'),
    id: newId(),
    source: localSource,
    timing: w ? w.timing : plain,
    recurrence: formatRecurrence(ruleWithLimits(rule, { count, until: rule.until })),
    splitFromId: series.id,
    createdAt: now,
    updatedAt: now,
  };
  let created = applyEventPatch(fresh, patch, now);

  // The edited occurrence must show at `placed`, and the new series starts there.
  const placed = created.timing;
  const days = daysBetween(localStartDate(plain), localStartDate(placed));
  const movedNow = patch.timing !== undefined && localStartDate(patch.timing) !== localStartDate(base === series ? plain : base.timing);
  let editedRow: Event | undefined;
  if (days !== 0 && !isOccurrence(created, recurrenceIdOf(placed))) {
    if (movedNow) {
      created = keepWhereMoved(created, placed, days, patch.recurrence === undefined);
    } else {
      // The occurrence sits on another day since an earlier single edit: the
      // new series keeps the plain days, and this occurrence stays where it is
      // as an exception of the new series.
      created = { ...created, timing: timingMovedByDays(placed, -days) };
      const startId = recurrenceIdOf(created.timing);
      if (!isOccurrence(created, startId)) throw new MoveRefusedError(localStartDate(placed));
      const from = w as Event;
      editedRow = applyEventPatch(
        { ...from, id: occurrenceRowId(created.id, startId), seriesId: created.id, recurrenceId: startId },
        { ...patch, recurrence: null },
        now,
      );
    }
  }

  const moved = live.filter((row) => (row.recurrenceId as string) >= recurrenceId).map((row) => softDelete(row, now));
  const carried: Event[] = editedRow ? [editedRow] : [];
  for (const [id, row] of winners) {
    if (id <= recurrenceId || !isOccurrence(created, id)) continue;
    carried.push({ ...row, id: occurrenceRowId(created.id, id), seriesId: created.id, updatedAt: now });
  }
  return [truncateSeries(series, recurrenceId, now), created, ...moved, ...carried];
}

export function editOccurrence(input: EditInput & { readonly scope: EditScope }): Event[] {
  assertOccurrence(input.series, input.recurrenceId);
  if (input.scope === 'this') return editThisOccurrence(input);
  if (input.scope === 'following') return editFollowingOccurrences(input);
  return editAllOccurrences(input);
}

export function deleteOccurrence(input: {
  readonly series: Event;
  readonly exceptions: readonly Event[];
  readonly recurrenceId: string;
  readonly scope: EditScope;
  readonly now: number;
}): Event[] {
  const { series, exceptions, recurrenceId, scope, now } = input;
  assertOccurrence(series, recurrenceId);
  if (scope === 'this') return editThisOccurrence({ ...input, patch: { status: 'cancelled' } });
  const live = liveExceptionsOf(series, exceptions);
  if (scope === 'following' && !isFirstOrSingle(series, recurrenceId)) {
    return [
      truncateSeries(series, recurrenceId, now),
      ...live.filter((row) => (row.recurrenceId as string) >= recurrenceId).map((row) => softDelete(row, now)),
    ];
  }
  return [softDelete(series, now), ...live.map((row) => softDelete(row, now))];
}
