// Malformed rows from sync.
//
// Another device, an older build or an outside import can store an event or
// task whose zone, date, recurrence id, rule or reminder this build cannot
// compute with. Such a row is skipped where it is met (one occurrence list,
// one reminder run) and reported for that row; it never takes a whole list,
// the calendar or the reminder poller down with it. Callers pass a sink to
// collect the reports; without one they go to the console, once per row and
// reason, so a poller that runs every few seconds does not flood it.

import type { EventTiming } from '../data/records';
import { isValidTimeZone } from './time';
import { wallOfDate } from './wall-clock';
import { warnOncePerKey } from '../platform/errors';

export interface RowProblem {
  readonly table: 'events' | 'tasks';
  readonly id: string;
  readonly reason: string;
}

export type ProblemSink = (problem: RowProblem) => void;

/** Raised for a row that cannot be computed with; `reason` says why. */
export class MalformedRowError extends Error {
  override readonly name = 'MalformedRowError';
  constructor(readonly reason: string) {
    super(reason);
  }
}

const warnProblemOnce = warnOncePerKey();

export const consoleProblemSink: ProblemSink = (problem) =>
  warnProblemOnce(`${problem.table}:${problem.id}:${problem.reason}`, `skipped ${problem.table} row ${problem.id}: ${problem.reason}`);

// The instants the date library can represent (±10^8 days around 1970).
const maxInstant = 8.64e15;

export function isUsableInstant(at: unknown): at is number {
  return typeof at === 'number' && Number.isInteger(at) && Math.abs(at) <= maxInstant - 2 * 86400000;
}

const zoneValidity = new Map<string, boolean>();

/** `isValidTimeZone`, remembered per name. */
export function isUsableZone(zone: unknown): zone is string {
  if (typeof zone !== 'string') return false;
  let valid = zoneValidity.get(zone);
  if (valid === undefined) {
    valid = isValidTimeZone(zone);
    if (zoneValidity.size > 1000) zoneValidity.clear();
    zoneValidity.set(zone, valid);
  }
  return valid;
}

/** Why a timing cannot be computed with, or nothing when it can. */
export function timingProblem(timing: EventTiming): string | undefined {
  if (timing.kind === 'allDay') {
    if (wallOfDate(timing.startDate) === undefined) return `invalid start date "${timing.startDate}"`;
    if (wallOfDate(timing.endDate) === undefined) return `invalid end date "${timing.endDate}"`;
    return undefined;
  }
  if (!isUsableInstant(timing.start)) return `invalid start ${timing.start}`;
  if (!isUsableInstant(timing.end)) return `invalid end ${timing.end}`;
  if (!isUsableZone(timing.timeZone)) return `invalid time zone "${timing.timeZone}"`;
  return undefined;
}
