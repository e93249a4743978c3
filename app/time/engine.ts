// The one call into the RFC 5545 recurrence engine.
//
// The engine gets wall-clock times dressed as UTC: the series' local start,
// window bounds and results are read as UTC fields. The rule is therefore
// evaluated on the series' own local calendar (BYDAY names local weekdays, a
// timed occurrence keeps its local time of day in every season) and the
// engine never does zone arithmetic; callers turn the results into instants.
//
// UNTIL never reaches the engine: callers apply it afterwards, bound included,
// in the series' own terms. COUNT does, and only a rule with COUNT makes the
// engine walk from the start; other rules jump straight to the window.
//
// Engines bound the work of one query. Ours is set here: a rule with COUNT
// walks at most `engineIterationLimit` periods from its start (a daily series
// for about 270 years), which no real calendar reaches while a runaway rule
// from sync still fails fast. Any engine failure surfaces as
// RecurrenceEngineError naming the rule, for the caller to skip that row.

import { RRuleTemporal } from 'rrule-temporal';
import { Temporal } from 'temporal-polyfill';
import { formatRecurrence, ruleWithLimits, type SupportedRule } from './rule';
import type { LocalDateTime } from './time';
import { localOfWall, wallOfLocal } from './wall-clock';
import { errorText } from '../platform/errors';

export const engineIterationLimit = 100_000;

export class RecurrenceEngineError extends Error {
  override readonly name = 'RecurrenceEngineError';
  constructor(
    readonly ruleText: string,
    cause: unknown,
  ) {
    super(`recurrence rule "${ruleText}" could not be expanded: ${errorText(cause)}`);
  }
}

const engineTexts = new WeakMap<SupportedRule, string>();

/** The engine's view of a rule: its text without UNTIL. */
export function engineRuleText(rule: SupportedRule): string {
  let text = engineTexts.get(rule);
  if (text === undefined) {
    text = formatRecurrence(ruleWithLimits(rule, { count: rule.count }));
    engineTexts.set(rule, text);
  }
  return text;
}

// Engines are kept per rule text and start, so that every later range of the
// same series (each render of a screen) skips reading the rule again. An
// engine holds no state that depends on the window it was asked about. One
// kept engine takes about 3 KB; the bound keeps them to a few megabytes. They
// are found by rule text, then start: a rule text is one kept string per
// rule, so finding it costs no new key per question.
const engines = new Map<string, Map<number, RRuleTemporal>>();
const engineLimit = 2000;
let engineCount = 0;

function engineFor(ruleText: string, start: number): RRuleTemporal {
  let byStart = engines.get(ruleText);
  let engine = byStart?.get(start);
  if (engine === undefined) {
    engine = new RRuleTemporal({
      rruleString: ruleText,
      dtstart: Temporal.Instant.fromEpochMilliseconds(start).toZonedDateTimeISO('UTC'),
      maxIterations: engineIterationLimit,
      cache: false,
    });
    if (engineCount >= engineLimit) {
      engines.clear();
      engineCount = 0;
      byStart = undefined;
    }
    if (byStart === undefined) {
      byStart = new Map();
      engines.set(ruleText, byStart);
    }
    byStart.set(start, engine);
    engineCount += 1;
  }
  return engine;
}

/** The engine kept for a rule text and its start (a wall time), made on first use. */
export function keptEngine(ruleText: string, start: number): RRuleTemporal {
  try {
    return engineFor(ruleText, start);
  } catch (error) {
    throw new RecurrenceEngineError(ruleText, error);
  }
}

/**
 * The occurrences of `ruleText` from the wall time `start`, between the wall
 * times `from` and `to` (both included), ascending, as wall times.
 */
export function expandRuleWall(ruleText: string, start: number, from: number, to: number): number[] {
  if (from > to) return [];
  return engineWalls(keptEngine(ruleText, start), ruleText, from, to);
}

// The last few windows each kept engine was asked about, with their answers:
// a screen asks the same windows each time it is drawn or opened again, and
// the engine's answer (a Temporal date per occurrence) is most of the cost of
// expanding a calendar of repeating series. An answer depends only on the
// engine (rule text and start) and the window.
const keptWindows = new WeakMap<RRuleTemporal, { from: number; to: number; walls: readonly number[] }[]>();
const windowsPerEngine = 4;

/** `expandRuleWall` on the engine `keptEngine` gave for `ruleText`; `from` is at most `to`. */
export function engineWalls(engine: RRuleTemporal, ruleText: string, from: number, to: number): number[] {
  let windows = keptWindows.get(engine);
  const kept = windows?.find((window) => window.from === from && window.to === to);
  if (kept) return [...kept.walls];
  const walls = askEngine(engine, ruleText, from, to);
  if (!windows) keptWindows.set(engine, (windows = []));
  if (windows.length >= windowsPerEngine) windows.shift();
  windows.push({ from, to, walls: [...walls] });
  return walls;
}

function askEngine(engine: RRuleTemporal, ruleText: string, from: number, to: number): number[] {
  let found: Temporal.ZonedDateTime[];
  try {
    found = engine.between(new Date(from), new Date(to), true);
  } catch (error) {
    throw new RecurrenceEngineError(ruleText, error);
  }
  const walls = new Array<number>(found.length);
  for (let i = 0; i < found.length; i += 1) walls[i] = epochMsOf(found[i]!);
  return walls;
}

// Beyond this many ms from 1970 (about the year 76,000) a nanosecond count
// no longer turns into a number exact to the millisecond.
const exactNanosecondsMs = 2 ** 71 / 1e6;

// `epochMilliseconds` divides the date's nanosecond BigInt and makes a new
// one for each occurrence; the engine's times are whole milliseconds, which
// the nanoseconds read as a number give exactly.
function epochMsOf(date: Temporal.ZonedDateTime): number {
  const ms = Math.round(Number(date.epochNanoseconds) / 1e6);
  return Math.abs(ms) < exactNanosecondsMs ? ms : date.epochMilliseconds;
}

/** The rule's occurrences from `start` between `from` and `to`, both included, as local date-times. */
export function expandRule(input: { rule: SupportedRule; start: LocalDateTime; from: LocalDateTime; to: LocalDateTime }): LocalDateTime[] {
  return expandRuleWall(engineRuleText(input.rule), wallOfLocal(input.start), wallOfLocal(input.from), wallOfLocal(input.to)).map(
    localOfWall,
  );
}
