// Series expansion: repeating events into the occurrences of a time range.
//
// A repeating event is stored once, as its series row; a change to a single
// occurrence is an exception row beside it, naming the series (`seriesId`)
// and the occurrence it replaces (`recurrenceId`), with the id
// `occurrenceRowId(series id, recurrence id)`. A row whose rule text is
// unsupported does not repeat: it has one occurrence, as a single event has.
//
// Recurrence id: all-day series name an occurrence by its start date
// "YYYY-MM-DD"; timed series by its start instant in UTC,
// "YYYY-MM-DDTHH:MM:SSZ", milliseconds cut. Ids of one kind sort by time as
// text.
//
// Timed series are expanded on their own zone's calendar and placed at their
// instants; all-day series on plain dates, placed on the viewer's local days.
// An occurrence keeps the series' duration in absolute milliseconds, so one
// that spans a daylight-saving change shifts its local end time.
//
// Which exception applies to an occurrence: among the rows that belong to the
// series (its own, and for a series split off another one the parent's rows
// that fall on its occurrences), the latest `updatedAt`, then the series' own
// row over the parent's, then the larger id. A deleted winner gives the plain
// occurrence back; a cancelled one hides it. Rows whose recurrence id is no
// longer an occurrence (the rule or start changed) are ignored.
//
// Everything here is pure. A row that cannot be computed with (a bad zone,
// date, rule or recurrence id) is skipped and reported by the list operations
// and raises MalformedRowError or RecurrenceEngineError from the single-series
// ones.

import type { RRuleTemporal } from 'rrule-temporal';
import type { Event, EventTiming } from '../data/records';
import { engineRuleText, engineWalls, expandRuleWall, keptEngine } from './engine';
import { consoleProblemSink, MalformedRowError, timingProblem, type ProblemSink, type RowProblem } from './problems';
import { overlaps, timingBounds, type TimeRange } from './ranges';
import { formatRecurrence, parseRecurrence, ruleWithLimits, untilDate, type RuleUntil, type SupportedRule } from './rule';
import { msPerDay } from './time';
import { dateOfWall, utcSecondsText, wallOfDate, zoneClock, type OffsetBounds, type ZoneClock } from './wall-clock';
import { errorText } from '../platform/errors';

type TimedTiming = Extract<EventTiming, { kind: 'timed' }>;
type AllDayTiming = Extract<EventTiming, { kind: 'allDay' }>;

export interface Occurrence {
  readonly seriesId: string;
  readonly recurrenceId: string;
  /** The series row for a plain occurrence, the winning exception row for a replaced one. */
  readonly event: Event;
  readonly timing: EventTiming;
}

interface PlainOccurrence {
  readonly recurrenceId: string;
  readonly timing: EventTiming;
}

// ---------------------------------------------------------------- recurrence ids

const timedIdPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

function instantRecurrenceId(at: number): string {
  return utcSecondsText(at);
}

export function recurrenceIdOf(timing: EventTiming): string {
  return timing.kind === 'allDay' ? timing.startDate : instantRecurrenceId(timing.start);
}

/** The id of the occurrence at an event row's own start. */
export const firstRecurrenceId = recurrenceIdOf;

// Exception rows name the same recurrence ids on every render; their readings
// are kept (bounded), as the dates' are.
const idInstants = new Map<string, number | null>();

/** The instant a timed recurrence id names, or nothing when it is no valid id. */
export function recurrenceIdInstant(id: string): number | undefined {
  let at = idInstants.get(id);
  if (at === undefined) {
    const parsed = timedIdPattern.test(id) ? Date.parse(id) : NaN;
    at = Number.isNaN(parsed) || instantRecurrenceId(parsed) !== id ? null : parsed;
    if (idInstants.size >= 100_000) idInstants.clear();
    idInstants.set(id, at);
  }
  return at ?? undefined;
}

function isRecurrenceIdFor(timing: EventTiming, id: string): boolean {
  return timing.kind === 'allDay' ? wallOfDate(id) !== undefined : recurrenceIdInstant(id) !== undefined;
}

// Rule texts repeat across rows and renders; their readings are kept (bounded).
const ruleReadings = new Map<string, SupportedRule | null>();

export function supportedRuleOf(row: { readonly recurrence?: string }): SupportedRule | undefined {
  const text = row.recurrence;
  if (text === undefined) return undefined;
  let rule = ruleReadings.get(text);
  if (rule === undefined) {
    const parsed = parseRecurrence(text);
    rule = parsed.kind === 'supported' ? parsed : null;
    if (ruleReadings.size >= 10_000) ruleReadings.clear();
    ruleReadings.set(text, rule);
  }
  return rule ?? undefined;
}

function spanDays(timing: AllDayTiming): number {
  return Math.round(((wallOfDate(timing.endDate) ?? 0) - (wallOfDate(timing.startDate) ?? 0)) / msPerDay);
}

export function occurrenceTiming(series: Event, recurrenceId: string): EventTiming {
  const timing = series.timing;
  if (timing.kind === 'allDay') {
    const wall = wallOfDate(recurrenceId);
    if (wall === undefined) throw new MalformedRowError(`invalid recurrence id "${recurrenceId}"`);
    return { kind: 'allDay', startDate: recurrenceId, endDate: dateOfWall(wall + spanDays(timing) * msPerDay) };
  }
  const start = recurrenceIdInstant(recurrenceId);
  if (start === undefined) throw new MalformedRowError(`invalid recurrence id "${recurrenceId}"`);
  return { kind: 'timed', start, end: start + (timing.end - timing.start), timeZone: timing.timeZone };
}

// ---------------------------------------------------------------- expansion of one rule

// The hot loops below work on numbers (instants and wall times) and make
// texts and records only for what they keep.

/**
 * What expanding a repeating row needs whatever the range: its rule as the
 * engine reads it, its start as a wall time, its length, and UNTIL as the
 * bounds it puts on windows and starts. A list keeps each row's plan in its
 * row index, so a range only works out its windows.
 */
interface SeriesPlan {
  readonly rule: SupportedRule;
  /** The engine's view of the rule (without UNTIL). */
  readonly text: string;
  /** The series' start as a wall time: of its zone when timed, of its start date when all-day. */
  readonly start: number;
  /** The series' zone, for a timed series; nothing for an all-day one. */
  readonly clock: ZoneClock | undefined;
  /** The instant of `start`, for a timed series. */
  readonly startInstant: number;
  /** Of a timed series its duration; of an all-day one its span of whole days. */
  readonly length: number;
  /** A timed series' UNTIL instant; Infinity when it has none of that kind. */
  readonly untilAt: number;
  /**
   * The last wall time of UNTIL's date where that cuts the engine's window:
   * any UNTIL of an all-day series, a date UNTIL of a timed one; Infinity
   * otherwise.
   */
  readonly untilWall: number;
  /** The engine kept for `text` and `start`, found on the first question. */
  engine: RRuleTemporal | undefined;
}

function planOf(series: Event, rule: SupportedRule): SeriesPlan {
  const timing = series.timing;
  const until = rule.until;
  if (timing.kind === 'timed') {
    const clock = zoneClock(timing.timeZone);
    const start = clock.instantToWall(timing.start);
    return {
      rule,
      text: engineRuleText(rule),
      start,
      clock,
      startInstant: clock.wallToInstant(start),
      length: timing.end - timing.start,
      untilAt: until?.kind === 'instant' ? until.at : Infinity,
      untilWall: until?.kind === 'date' ? lastWallOf(until) : Infinity,
      engine: undefined,
    };
  }
  const start = wallOfDate(timing.startDate);
  if (start === undefined) throw new MalformedRowError(`invalid start date "${timing.startDate}"`);
  return {
    rule,
    text: engineRuleText(rule),
    start,
    clock: undefined,
    startInstant: start,
    length: spanDays(timing) * msPerDay,
    untilAt: Infinity,
    untilWall: until ? lastWallOf(until) : Infinity,
    engine: undefined,
  };
}

/** The last wall time of UNTIL's date, or Infinity when the date cannot be read. */
function lastWallOf(until: RuleUntil): number {
  const last = wallOfDate(untilDate(until));
  return last === undefined ? Infinity : last + msPerDay - 1;
}

/** A window of the engine, both bounds wall times and included. */
interface EngineWindow {
  readonly from: number;
  readonly to: number;
}

/** The engine's wall times in a window, for a plan. */
function ask(plan: SeriesPlan, from: number, to: number): number[] {
  const clock = plan.clock;
  const count = plan.rule.count;
  if (count === undefined || clock === undefined || !clock.skipsDayBetween(plan.startInstant, clock.wallToInstant(to))) {
    if (from > to) return [];
    plan.engine ??= keptEngine(plan.text, plan.start);
    return engineWalls(plan.engine, plan.text, from, to);
  }
  // A day the zone skips (Pacific/Apia dropped 30 December 2011) turns that
  // day's wall time into the same instant as the next day's: one occurrence,
  // not two. Such a wall time must not use up a COUNT slot either, so the
  // engine is asked from the start, with COUNT raised by the walls that fell
  // together, until the count holds that many distinct instants.
  let extra = 0;
  for (;;) {
    const text = formatRecurrence(ruleWithLimits(plan.rule, { count: count + extra }));
    const walls = expandRuleWall(text, plan.start, plan.start, to);
    const instants = new Set(walls.map((wall) => clock.wallToInstant(wall)));
    const fellTogether = walls.length - instants.size;
    if (fellTogether <= extra) return walls.filter((wall) => wall >= from);
    extra = fellTogether;
  }
}

// The engine's window for starts in [fromStart, toStart]: each such start is
// its wall time read with an offset within the zone's bounds around them.
// UNTIL drops every later start, so the window ends there too; a start's own
// wall time never comes before the engine's (a wall time in a gap moves on).
function timedWindow(plan: SeriesPlan, fromStart: number, toStart: number): EngineWindow {
  const lastStart = Math.min(toStart, plan.untilAt);
  const offsets = (plan.clock as ZoneClock).offsetBounds(fromStart, lastStart);
  return { from: fromStart + offsets.least, to: Math.min(lastStart + offsets.greatest, plan.untilWall) };
}

/** The instants of the engine's wall times that the range keeps; `walls` is reused for them. */
function timedStartsOf(walls: number[], plan: SeriesPlan, fromStart: number, toStart: number): number[] {
  const clock = plan.clock as ZoneClock;
  const untilAt = plan.untilAt;
  const until = plan.rule.until;
  const untilDay = until?.kind === 'date' ? until.date : undefined;
  let kept = 0;
  for (let i = 0; i < walls.length; i += 1) {
    const start = clock.wallToInstant(walls[i]!);
    if (start < fromStart || start > toStart || start > untilAt) continue;
    if (untilDay !== undefined && dateOfWall(clock.instantToWall(start)) > untilDay) continue;
    // Two wall times that a skipped day makes one instant are one occurrence.
    if (kept > 0 && start === walls[kept - 1]) continue;
    walls[kept] = start;
    kept += 1;
  }
  // Setting an array's length costs a call into the runtime even when it stays.
  if (kept < walls.length) walls.length = kept;
  return walls;
}

function timedStarts(plan: SeriesPlan, fromStart: number, toStart: number): number[] {
  const window = timedWindow(plan, fromStart, toStart);
  return timedStartsOf(ask(plan, window.from, window.to), plan, fromStart, toStart);
}

/** Start dates (as wall times) of an all-day series, from the engine's walls. */
function allDayStartsOf(walls: number[], rule: SupportedRule): number[] {
  if (!rule.until) return walls;
  const last = untilDate(rule.until);
  return walls.filter((wall) => dateOfWall(wall) <= last);
}

function allDayStarts(plan: SeriesPlan, from: number, to: number): number[] {
  return allDayStartsOf(ask(plan, from, Math.min(to, plan.untilWall)), plan.rule);
}

function timedOccurrence(start: number, duration: number, timeZone: string): PlainOccurrence {
  return { recurrenceId: instantRecurrenceId(start), timing: { kind: 'timed', start, end: start + duration, timeZone } };
}

function allDayOccurrence(wall: number, span: number): PlainOccurrence {
  const date = dateOfWall(wall);
  return { recurrenceId: date, timing: { kind: 'allDay', startDate: date, endDate: dateOfWall(wall + span) } };
}

/** Occurrences of a timed series starting in [fromStart, toStart], both included. */
function expandTimed(input: { plan: SeriesPlan; timing: TimedTiming; fromStart: number; toStart: number }): PlainOccurrence[] {
  const { plan, timing, fromStart, toStart } = input;
  return timedStarts(plan, fromStart, toStart).map((s) => timedOccurrence(s, plan.length, timing.timeZone));
}

/** Occurrences of an all-day series starting on a date in [fromDate, toDate]. */
function expandAllDay(input: { series: Event; rule: SupportedRule; fromDate: string; toDate: string }): PlainOccurrence[] {
  const from = wallOfDate(input.fromDate);
  const to = wallOfDate(input.toDate);
  if (from === undefined || to === undefined) throw new RangeError('invalid date range');
  const plan = planOf(input.series, input.rule);
  return allDayStarts(plan, from, to).map((wall) => allDayOccurrence(wall, plan.length));
}

/** The occurrences whose recurrence ids lie between the two ids, both included. */
function occurrencesBetweenIds(input: { series: Event; rule: SupportedRule; fromId: string; toId: string }): PlainOccurrence[] {
  const { series, rule, fromId, toId } = input;
  const timing = series.timing;
  if (timing.kind === 'allDay') return expandAllDay({ series, rule, fromDate: fromId, toDate: toId });
  const fromStart = recurrenceIdInstant(fromId);
  const toStart = recurrenceIdInstant(toId);
  if (fromStart === undefined || toStart === undefined) throw new RangeError('invalid recurrence id range');
  return expandTimed({ plan: planOf(series, rule), timing, fromStart, toStart });
}

/** Whether `id` names an occurrence of the series (false for a malformed id or series). */
export function isOccurrence(series: Event, id: string): boolean {
  if (!isRecurrenceIdFor(series.timing, id)) return false;
  if (timingProblem(series.timing) !== undefined) return false;
  const rule = supportedRuleOf(series);
  if (!rule) return id === recurrenceIdOf(series.timing);
  return occurrencesBetweenIds({ series, rule, fromId: id, toId: id }).some((o) => o.recurrenceId === id);
}

/** How many occurrences come before `id`, counted from the series' start (COUNT honoured). */
export function occurrencesBefore(series: Event, id: string): number {
  const rule = supportedRuleOf(series);
  if (!rule) return 0;
  const fromId = recurrenceIdOf(series.timing);
  if (id < fromId) return 0;
  return occurrencesBetweenIds({ series, rule, fromId, toId: id }).filter((o) => o.recurrenceId !== id).length;
}

interface Around {
  /** Starts of every occurrence in the window the range needs, margins included, ascending. */
  readonly starts: readonly number[];
  /** Of a timed series its duration; of an all-day one its span of whole days. */
  readonly length: number;
}

/**
 * The window a range's expansion asks the recurrence engine for, for one
 * series: its rule's text, its start and the bounds, all as wall times (the
 * benchmark asks the engine alone the same questions). Nothing for a row
 * that does not repeat.
 */
export function engineWindowOf(
  series: Event,
  range: TimeRange,
  timeZone: string,
): { text: string; start: number; from: number; to: number } | undefined {
  const rule = supportedRuleOf(series);
  if (!rule) return undefined;
  const plan = planOf(series, rule);
  const window = aroundWindow(plan, range, zoneClock(timeZone).offsetBounds(range.start, range.end));
  return { text: plan.text, start: plan.start, from: window.from, to: window.to };
}

/**
 * The engine's window behind `occurrencesAround`; `viewerOffsets` are the
 * viewer zone's offset bounds around the range.
 */
function aroundWindow(plan: SeriesPlan, range: TimeRange, viewerOffsets: OffsetBounds): EngineWindow {
  if (plan.clock) return timedWindow(plan, range.start - plan.length, range.end);
  // An all-day occurrence from the date `wall` shows when its viewer's
  // instants, its start before range.end and its end after range.start, do;
  // read with the viewer's offsets around the range, those are the dates
  // after range.start + least - span and before range.end + greatest.
  const from = startOfWallDay(range.start + viewerOffsets.least - plan.length) + msPerDay;
  const to = startOfWallDay(range.end + viewerOffsets.greatest - 1);
  return { from, to: Math.min(to, plan.untilWall) };
}

// Every start found around the range is a known occurrence of the series,
// whether it overlaps the range or not. Timed starts are instants, all-day
// starts wall times of their dates. `walls` are the engine's answer for
// `aroundWindow`.
function startsAround(plan: SeriesPlan, walls: number[], range: TimeRange): number[] {
  return plan.clock ? timedStartsOf(walls, plan, range.start - plan.length, range.end) : allDayStartsOf(walls, plan.rule);
}

/** The occurrences around a range of a row that repeats or not (a single row with exceptions). */
function occurrencesAround(series: Event, range: TimeRange, timeZone: string): Around {
  const rule = supportedRuleOf(series);
  const timing = series.timing;
  if (rule) {
    const plan = planOf(series, rule);
    const window = aroundWindow(plan, range, zoneClock(timeZone).offsetBounds(range.start, range.end));
    return { starts: startsAround(plan, ask(plan, window.from, window.to), range), length: plan.length };
  }
  if (timing.kind === 'timed') return { starts: [timing.start], length: timing.end - timing.start };
  return { starts: [wallOfDate(timing.startDate) as number], length: spanDays(timing) * msPerDay };
}

/**
 * Whether `at`, the start a recurrence id names (see `CheckedExceptions`),
 * is one of the ascending starts that `occurrencesAround` found.
 */
function namesStartAround(timing: EventTiming, starts: readonly number[], at: number): boolean {
  if (Number.isNaN(at)) return false;
  let low = 0;
  let high = starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (starts[middle]! < at) low = middle + 1;
    else high = middle;
  }
  // A timed id cuts the milliseconds off its start.
  return low < starts.length && starts[low]! < at + (timing.kind === 'timed' ? 1000 : 1);
}

function startOfWallDay(wall: number): number {
  return wall - (((wall % msPerDay) + msPerDay) % msPerDay);
}

// ---------------------------------------------------------------- exceptions

function belongsToSeries(series: Event, row: Event): boolean {
  if (row.recurrenceId === undefined) return false;
  if (row.seriesId === series.id) return true;
  return series.splitFromId !== undefined && row.seriesId === series.splitFromId && isOccurrence(series, row.recurrenceId);
}

export function liveExceptionsOf(series: Event, rows: readonly Event[]): Event[] {
  return rows.filter((row) => row.deletedAt === undefined && belongsToSeries(series, row));
}

function beats(series: Event, a: Event, b: Event): boolean {
  if (a.updatedAt !== b.updatedAt) return a.updatedAt > b.updatedAt;
  const aOwn = a.seriesId === series.id;
  const bOwn = b.seriesId === series.id;
  if (aOwn !== bOwn) return aOwn;
  return a.id > b.id;
}

/**
 * Per recurrence id, the exception row that applies now; deleted winners give
 * the plain occurrence back. `knownOccurrences` may name ids already known to
 * be occurrences, which saves asking the engine again.
 */
export function winningExceptions(series: Event, rows: readonly Event[], knownOccurrences?: ReadonlySet<string>): Map<string, Event> {
  const winners = new Map<string, Event>();
  // Each id is asked about once.
  const occurrenceCheck = new Map<string, boolean>();
  for (const row of rows) {
    const id = row.recurrenceId;
    if (id === undefined) continue;
    if (row.seriesId !== series.id && !(series.splitFromId !== undefined && row.seriesId === series.splitFromId)) {
      continue;
    }
    let isOccurrenceOfSeries = knownOccurrences?.has(id) || occurrenceCheck.get(id);
    if (isOccurrenceOfSeries === undefined) {
      isOccurrenceOfSeries = isOccurrence(series, id);
      occurrenceCheck.set(id, isOccurrenceOfSeries);
    }
    if (!isOccurrenceOfSeries) continue;
    const current = winners.get(id);
    if (!current || beats(series, row, current)) winners.set(id, row);
  }
  for (const [id, row] of winners) if (row.deletedAt !== undefined) winners.delete(id);
  return winners;
}

// ---------------------------------------------------------------- occurrences of a range

/** A range as the viewer sees it: their clock, and the range's bounds as their wall times. */
interface ViewedRange {
  readonly range: TimeRange;
  readonly viewer: ZoneClock;
  readonly startWall: number;
  readonly endWall: number;
}

function viewedRange(range: TimeRange, timeZone: string): ViewedRange {
  const viewer = zoneClock(timeZone);
  return { range, viewer, startWall: viewer.instantToWall(range.start), endWall: viewer.instantToWall(range.end) };
}

/** `overlaps(timingBounds(allDay(start, end), viewer zone), range)`, from the dates' wall times. */
function allDayOverlaps(start: number, end: number, viewed: ViewedRange): boolean {
  const range = viewed.range;
  // Days two days or more off the range's wall times are off the range:
  // UTC offsets stay under a day either way, so no two differ by two days.
  if (start >= viewed.endWall + 2 * msPerDay || end <= viewed.startWall - 2 * msPerDay) return false;
  return viewed.viewer.wallToInstant(start) < range.end && viewed.viewer.wallToInstant(end) > range.start;
}

/** The start `timingBounds` gives, read from the viewer's clock directly. */
function viewedStart(timing: EventTiming, viewer: ZoneClock): number {
  return timing.kind === 'timed' ? timing.start : viewer.wallToInstant(wallOfDate(timing.startDate) as number);
}

interface KeyedOccurrence {
  readonly o: Occurrence;
  readonly start: number;
}

/** The order of occurrences: by start, then by recurrence id. */
function byStartThenId(a: KeyedOccurrence, b: KeyedOccurrence): number {
  return a.start - b.start || (a.o.recurrenceId < b.o.recurrenceId ? -1 : a.o.recurrenceId > b.o.recurrenceId ? 1 : 0);
}

/**
 * Sorts the occurrences from index `first` on, in place, where those before
 * `replacedFrom` are a series' plain occurrences and the rest its replaced
 * ones. Plain occurrences come ascending, at least a day apart, so only the
 * few replaced ones are sorted and then merged in; should the plain ones be
 * out of order after all, everything is sorted. No two occurrences of a
 * series share a recurrence id, so either way gives the one order there is.
 */
function sortOccurrences(occurrences: Occurrence[], first: number, replacedFrom: number, timeZone: string): void {
  const viewer = zoneClock(timeZone);
  const plain = occurrences.slice(first, replacedFrom).map((o) => ({ o, start: viewedStart(o.timing, viewer) }));
  const replaced = occurrences.slice(replacedFrom).map((o) => ({ o, start: viewedStart(o.timing, viewer) }));
  replaced.sort(byStartThenId);
  for (let i = 1; i < plain.length; i += 1) {
    if (byStartThenId(plain[i - 1]!, plain[i]!) > 0) {
      const all = plain.concat(replaced).sort(byStartThenId);
      for (let k = 0; k < all.length; k += 1) occurrences[first + k] = all[k]!.o;
      return;
    }
  }
  let p = 0;
  let r = 0;
  for (let k = first; k < occurrences.length; k += 1) {
    const takePlain = r === replaced.length || (p < plain.length && byStartThenId(plain[p]!, replaced[r]!) < 0);
    occurrences[k] = takePlain ? plain[p++]!.o : replaced[r++]!.o;
  }
}

// A live exception whose recurrence id names no date and no instant at all;
// one of the other kind is only stale (its series changed kind) and is ignored.
function recurrenceIdProblem(row: Event): string | undefined {
  const id = row.recurrenceId;
  if (id === undefined || row.deletedAt !== undefined) return undefined;
  if (wallOfDate(id) !== undefined || recurrenceIdInstant(id) !== undefined) return undefined;
  return `invalid recurrence id "${id}"`;
}

/**
 * The occurrences of one series or single event that overlap the range, with
 * its exceptions applied, sorted by start. Exception rows that cannot be
 * computed with are left out and reported; a malformed series raises.
 */
export function expandSeries(input: {
  series: Event;
  exceptions: readonly Event[];
  range: TimeRange;
  timeZone: string;
  onProblem?: ProblemSink;
}): Occurrence[] {
  const { series, exceptions, range, timeZone, onProblem } = input;
  if (series.deletedAt !== undefined || series.status === 'cancelled') return [];
  const problem = timingProblem(series.timing);
  if (problem) throw new MalformedRowError(problem);
  const occurrences: Occurrence[] = [];
  const checked = checkExceptions(series, exceptions);
  addOccurrences(prepareSeries({ series, checked, range, timeZone, onProblem }), range, timeZone, occurrences);
  return occurrences;
}

// Expansion in two steps: `prepareSeries` asks the engine and settles the
// exceptions; `addOccurrences` adds the occurrence records to a list.
// The series is live and its timing well-formed (its callers check).
// A list of series prepares every series first and makes the records after,
// so the engine's short-lived garbage and the records that are kept do not
// mix, and each series' records go straight into the one list returned.
function prepareSeries(input: {
  series: Event;
  /** `checkExceptions` of the series' exception rows. */
  checked: CheckedExceptions;
  range: TimeRange;
  timeZone: string;
  onProblem?: ProblemSink;
  /** The occurrences around the range, when they were found already. */
  around?: Around;
}): PreparedSeries {
  const { series, checked, range, timeZone } = input;
  const report = input.onProblem ?? consoleProblemSink;
  for (const problem of checked.problems) report(problem);
  const exceptions = checked.rows;
  const around = input.around ?? occurrencesAround(series, range, timeZone);
  let winners: Map<string, Event> | undefined;
  if (exceptions.length > 0) {
    // Only two kinds of exception can change what the range shows: one of an
    // occurrence found around the range, and one whose own timing (or that
    // of another row for the same occurrence) lies in the range.
    const viewer = zoneClock(timeZone);
    const known = new Set<string>();
    const relevantIds = new Set<string>();
    for (let i = 0; i < exceptions.length; i += 1) {
      const id = exceptions[i]!.recurrenceId as string;
      if (known.has(id) || namesStartAround(series.timing, around.starts, checked.named[i]!)) {
        known.add(id);
        relevantIds.add(id);
      } else if (
        checked.allDay[i]
          ? viewer.wallToInstant(checked.starts[i]!) < range.end && viewer.wallToInstant(checked.ends[i]!) > range.start
          : checked.starts[i]! < range.end && checked.ends[i]! > range.start
      ) {
        relevantIds.add(id);
      }
    }
    if (relevantIds.size > 0) {
      winners = winningExceptions(
        series,
        exceptions.filter((row) => relevantIds.has(row.recurrenceId as string)),
        known,
      );
    }
  }
  return { series, around, winners };
}

/**
 * The exception rows of a series that can be computed with, and the reports
 * of those that cannot, in row order. Of each row kept: the start its
 * recurrence id names (an instant for a timed series, the wall time of a
 * date for an all-day one; NaN when the id names none of that kind), and its
 * own start and end (instants when timed, wall times of its dates when
 * all-day). A list works this out once per series.
 */
interface CheckedExceptions {
  readonly rows: readonly Event[];
  readonly named: readonly number[];
  readonly allDay: readonly boolean[];
  readonly starts: readonly number[];
  readonly ends: readonly number[];
  readonly problems: readonly RowProblem[];
}

const noExceptions: CheckedExceptions = { rows: [], named: [], allDay: [], starts: [], ends: [], problems: [] };

function checkExceptions(series: Event, exceptions: readonly Event[]): CheckedExceptions {
  if (exceptions.length === 0) return noExceptions;
  const checked = { rows: [] as Event[], named: [] as number[], allDay: [] as boolean[], starts: [] as number[], ends: [] as number[] };
  const problems: RowProblem[] = [];
  for (const row of exceptions) {
    const id = row.recurrenceId;
    if (id === undefined) continue;
    if (row.seriesId !== series.id && (series.splitFromId === undefined || row.seriesId !== series.splitFromId)) continue;
    const rowProblem = timingProblem(row.timing) ?? recurrenceIdProblem(row);
    if (rowProblem) {
      problems.push({ table: 'events', id: row.id, reason: rowProblem });
      continue;
    }
    const timing = row.timing;
    checked.rows.push(row);
    checked.named.push((series.timing.kind === 'timed' ? recurrenceIdInstant(id) : wallOfDate(id)) ?? NaN);
    checked.allDay.push(timing.kind === 'allDay');
    checked.starts.push(timing.kind === 'timed' ? timing.start : (wallOfDate(timing.startDate) as number));
    checked.ends.push(timing.kind === 'timed' ? timing.end : (wallOfDate(timing.endDate) as number));
  }
  return { ...checked, problems };
}

interface PreparedSeries {
  readonly series: Event;
  readonly around: Around;
  /** The exceptions that apply, by recurrence id. */
  readonly winners: ReadonlyMap<string, Event> | undefined;
}

/** Adds the occurrences of a prepared series that overlap the range to `into`, sorted by start. */
function addOccurrences(prepared: PreparedSeries, range: TimeRange, timeZone: string, into: Occurrence[]): void {
  const { series, around, winners } = prepared;
  const { starts, length } = around;
  const timing = series.timing;
  const first = into.length;
  if (timing.kind === 'timed') {
    for (let i = 0; i < starts.length; i += 1) {
      const start = starts[i]!;
      if (start >= range.end || start + length <= range.start) continue;
      const recurrenceId = instantRecurrenceId(start);
      if (winners?.has(recurrenceId)) continue;
      const occurrenceTiming: EventTiming = { kind: 'timed', start, end: start + length, timeZone: timing.timeZone };
      into.push({ seriesId: series.id, recurrenceId, event: series, timing: occurrenceTiming });
    }
  } else {
    const viewer = zoneClock(timeZone);
    for (let i = 0; i < starts.length; i += 1) {
      const wall = starts[i]!;
      if (viewer.wallToInstant(wall) >= range.end || viewer.wallToInstant(wall + length) <= range.start) continue;
      const recurrenceId = dateOfWall(wall);
      if (winners?.has(recurrenceId)) continue;
      const occurrenceTiming: EventTiming = { kind: 'allDay', startDate: recurrenceId, endDate: dateOfWall(wall + length) };
      into.push({ seriesId: series.id, recurrenceId, event: series, timing: occurrenceTiming });
    }
  }
  if (!winners) return;
  const replacedFrom = into.length;
  let replaced = false;
  for (const [recurrenceId, row] of winners) {
    if (row.status === 'cancelled') continue;
    if (!overlaps(timingBounds(row.timing, timeZone), range)) continue;
    into.push({ seriesId: series.id, recurrenceId, event: row, timing: row.timing });
    replaced = true;
  }
  if (replaced) sortOccurrences(into, first, replacedFrom, timeZone);
}

// A repeating row (or one with exceptions) of `expandEvents`, between its passes.
interface Repeating {
  readonly row: Event;
  readonly checked: CheckedExceptions;
  /** Nothing for a row that does not repeat. */
  plan: SeriesPlan | undefined;
  window: EngineWindow | undefined;
  walls: number[] | undefined;
  failed: boolean;
  /** Nothing when it failed or shows nothing. */
  prepared: PreparedSeries | undefined;
}

// What `expandEvents` needs to know of each row of a list whatever the range:
// a screen expands one list for every range it shows, and most rows are
// single events that only need their bounds compared with the range. The
// bounds sit in typed arrays, so a range passes over them without reading
// the rows of events it does not show.
const rowIsSkipped = 0;
const rowIsMalformed = 1;
const rowIsTimedSingle = 2;
const rowIsAllDaySingle = 3;
const rowRepeats = 4;

interface RowIndex {
  /** The list's rows when it was read: a list changed in place is read again. */
  readonly rows: readonly Event[];
  readonly exceptionsBySeries: ReadonlyMap<string, readonly Event[]>;
  readonly kinds: Uint8Array;
  /** Of a single event, its start and end: instants when timed, wall times of the dates when all-day. */
  readonly starts: Float64Array;
  readonly ends: Float64Array;
  /** Why each malformed row cannot be computed with, by position. */
  readonly problems: ReadonlyMap<number, string>;
  /** The plans of repeating rows, by position, made when a range first needs them. */
  readonly plans: (SeriesPlan | undefined)[];
  /** The checked exception rows of repeating rows (their own and their parent's), by position, likewise. */
  readonly checked: (CheckedExceptions | undefined)[];
}

const rowIndexes = new WeakMap<readonly Event[], RowIndex>();

function rowIndexOf(events: readonly Event[]): RowIndex {
  const known = rowIndexes.get(events);
  if (known && sameRows(known.rows, events)) return known;
  const index = readRows(events);
  rowIndexes.set(events, index);
  return index;
}

function sameRows(a: readonly Event[], b: readonly Event[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

function readRows(events: readonly Event[]): RowIndex {
  const exceptionsBySeries = new Map<string, Event[]>();
  for (const row of events) {
    if (row.seriesId === undefined) continue;
    const list = exceptionsBySeries.get(row.seriesId);
    if (list) list.push(row);
    else exceptionsBySeries.set(row.seriesId, [row]);
  }
  const kinds = new Uint8Array(events.length);
  const starts = new Float64Array(events.length);
  const ends = new Float64Array(events.length);
  const problems = new Map<number, string>();
  for (let i = 0; i < events.length; i += 1) {
    const row = events[i]!;
    if (row.seriesId !== undefined || row.deletedAt !== undefined) continue;
    const problem = timingProblem(row.timing);
    if (problem) {
      kinds[i] = rowIsMalformed;
      problems.set(i, problem);
      continue;
    }
    const single = !exceptionsBySeries.has(row.id) && row.splitFromId === undefined && row.status !== 'cancelled' && !supportedRuleOf(row);
    const timing = row.timing;
    if (!single) kinds[i] = rowRepeats;
    else if (timing.kind === 'timed') {
      kinds[i] = rowIsTimedSingle;
      starts[i] = timing.start;
      ends[i] = timing.end;
    } else {
      kinds[i] = rowIsAllDaySingle;
      starts[i] = wallOfDate(timing.startDate) as number;
      ends[i] = wallOfDate(timing.endDate) as number;
    }
  }
  return {
    rows: events.slice(),
    exceptionsBySeries,
    kinds,
    starts,
    ends,
    problems,
    plans: new Array(events.length),
    checked: new Array(events.length),
  };
}

/** A row's own exception rows, then its parent's when it was split off another series. */
function exceptionsOfRow(index: RowIndex, row: Event): readonly Event[] {
  const none: readonly Event[] = [];
  const own = index.exceptionsBySeries.get(row.id) ?? none;
  const parent = row.splitFromId === undefined ? none : (index.exceptionsBySeries.get(row.splitFromId) ?? none);
  return parent.length === 0 ? own : own.concat(parent);
}

/**
 * The occurrences of every event row in the range: each series and single
 * event in the order given, each one's part sorted by start. A row that
 * cannot be expanded is skipped and reported; the others still show.
 */
export function expandEvents(input: {
  events: readonly Event[];
  range: TimeRange;
  timeZone: string;
  onProblem?: ProblemSink;
}): Occurrence[] {
  const report = input.onProblem ?? consoleProblemSink;
  const { events, range, timeZone } = input;
  const index = rowIndexOf(events);
  const { kinds, starts, ends, problems, plans } = index;
  const viewed = viewedRange(range, timeZone);
  let viewerOffsets: OffsetBounds | undefined;
  // Three passes: the engine questions of every series, asked one after the
  // other; the exceptions settled; then the occurrence records. The engine's
  // short-lived garbage and the records that are kept do not mix.
  const repeating: Repeating[] = [];
  // Parts in the order of the rows: an occurrence of a single event, or a
  // repeating row.
  const parts: (Occurrence | Repeating)[] = [];
  for (let i = 0; i < events.length; i += 1) {
    const kind = kinds[i];
    if (kind === rowIsSkipped) continue;
    if (kind === rowIsTimedSingle || kind === rowIsAllDaySingle) {
      const shows =
        kind === rowIsTimedSingle ? starts[i]! < range.end && ends[i]! > range.start : allDayOverlaps(starts[i]!, ends[i]!, viewed);
      if (shows) {
        const row = events[i]!;
        parts.push({ seriesId: row.id, recurrenceId: recurrenceIdOf(row.timing), event: row, timing: row.timing });
      }
      continue;
    }
    const row = events[i]!;
    if (kind === rowIsMalformed) {
      report({ table: 'events', id: row.id, reason: problems.get(i)! });
      continue;
    }
    const checked = (index.checked[i] ??= checkExceptions(row, exceptionsOfRow(index, row)));
    const entry: Repeating = { row, checked, plan: undefined, window: undefined, walls: undefined, failed: false, prepared: undefined };
    parts.push(entry);
    repeating.push(entry);
    if (row.status === 'cancelled') continue;
    try {
      let plan = plans[i];
      if (plan === undefined) {
        const rule = supportedRuleOf(row);
        if (rule) plan = plans[i] = planOf(row, rule);
      }
      if (plan) {
        // The viewer's offsets place all-day occurrences; one reading serves every such series.
        viewerOffsets ??= viewed.viewer.offsetBounds(range.start, range.end);
        entry.plan = plan;
        entry.window = aroundWindow(plan, range, viewerOffsets);
      }
    } catch (error) {
      entry.failed = true;
      report({ table: 'events', id: row.id, reason: errorText(error) });
    }
  }
  for (const entry of repeating) {
    const { plan, window } = entry;
    if (!plan || !window) continue;
    try {
      entry.walls = ask(plan, window.from, window.to);
    } catch (error) {
      entry.failed = true;
      report({ table: 'events', id: entry.row.id, reason: errorText(error) });
    }
  }
  for (const entry of repeating) {
    if (entry.failed || entry.row.status === 'cancelled') continue;
    const { row, checked, plan, walls } = entry;
    try {
      const around = plan && walls ? { starts: startsAround(plan, walls, range), length: plan.length } : undefined;
      entry.prepared = prepareSeries({ series: row, checked, range, timeZone, onProblem: report, around });
    } catch (error) {
      report({ table: 'events', id: row.id, reason: errorText(error) });
    }
  }
  const result: Occurrence[] = [];
  for (const part of parts) {
    if (!('prepared' in part)) {
      result.push(part);
      continue;
    }
    if (part.prepared === undefined) continue;
    const before = result.length;
    try {
      addOccurrences(part.prepared, range, timeZone, result);
    } catch (error) {
      result.length = before;
      report({ table: 'events', id: part.row.id, reason: errorText(error) });
    }
  }
  return result;
}

/** The first occurrence of each series, in the given order. */
export function firstPerSeries(occurrences: readonly Occurrence[]): Occurrence[] {
  const seen = new Set<string>();
  return occurrences.filter((o) => {
    if (seen.has(o.seriesId)) return false;
    seen.add(o.seriesId);
    return true;
  });
}
