// Repeating tasks: completing an instance creates the next one.
//
// A repeating task is not expanded into occurrences. Completing it saves the
// completed task and, while the rule has occurrences left, its next instance:
// a copy with the due date (and schedule) moved to the next occurrence and
// COUNT lowered by the occurrences used up. The chain id is the first task's
// id (`seriesId` of every later instance), and the next instance's id is
// `nextTaskId(chain id, completed instance's id)`: it names the instance it
// follows, never a date, because the next date may follow the completing
// device's today (repeating from completion, or an overdue task). Two devices
// that complete the same instance, whatever their zones or clocks, write the
// same row; where they computed different dates for it, its columns settle by
// the usual last-writer-wins merge, so one open instance remains.
//
// Repeating "from due" follows the rule from the task's date; "from
// completion" takes one step of the frequency and interval from the day of
// completion (31 January plus a month is the last day of February).
//
// A next instance that already exists (made by an earlier completion, then the
// task was reopened) is never written again: it may have been edited or
// completed since, and a rewrite would undo that. One in the trash is written
// afresh, so that the chain goes on. Callers pass the task rows they hold;
// `nextInstanceIdOf` names the one row worth looking up.

import { localSource, type Task, type TaskDue, type TaskSchedule } from '../data/records';
import { expandRuleWall, engineRuleText } from './engine';
import { nextTaskId } from '../data/ids';
import { consoleProblemSink, type ProblemSink } from './problems';
import { dateWithinUntil, formatRecurrence, parseRecurrence, ruleWithLimits, type SupportedRule } from './rule';
import { addDays, dateInZone, daysBetween, timeInZone, toEpochMs, todayInZone } from './time';
import { Temporal } from 'temporal-polyfill';
import { dateOfWall, wallOfDate } from './wall-clock';
import { errorText } from '../platform/errors';

/** How far past the later of the task's date and today the next occurrence is looked for. */
const repeatHorizonYears = 10;

interface NextOccurrence {
  readonly date: string;
  /** 1-based position among the rule's occurrences counted from the task's date. */
  readonly index: number;
}

function taskAnchorDate(task: Task): string | undefined {
  if (task.due?.kind === 'date') return task.due.date;
  if (task.due?.kind === 'time') return dateInZone(task.due.at, task.due.timeZone);
  if (task.schedule) return dateInZone(task.schedule.start, task.schedule.timeZone);
  return undefined;
}

/** One step of the rule's frequency and interval, in calendar arithmetic. */
function ruleStep(rule: SupportedRule, date: string): string {
  const unit = { DAILY: 'days', WEEKLY: 'weeks', MONTHLY: 'months', YEARLY: 'years' }[rule.frequency];
  return Temporal.PlainDate.from(date)
    .add({ [unit]: rule.interval }, { overflow: 'constrain' })
    .toString();
}

function nextByCompletion(rule: SupportedRule, today: string): NextOccurrence | undefined {
  const date = ruleStep(rule, today);
  return dateWithinUntil(rule.until, date) ? { date, index: 2 } : undefined;
}

function nextByRule(rule: SupportedRule, start: string, after: string): NextOccurrence | undefined {
  const startWall = wallOfDate(start);
  if (startWall === undefined) throw new RangeError(`invalid date "${start}"`);
  const to = wallOfDate(Temporal.PlainDate.from(after).add({ years: repeatHorizonYears }).toString());
  if (to === undefined) throw new RangeError(`invalid date "${after}"`);
  const dates = expandRuleWall(engineRuleText(rule), startWall, startWall, to)
    .map(dateOfWall)
    .filter((date) => dateWithinUntil(rule.until, date));
  const position = dates.findIndex((date) => date > after);
  return position < 0 ? undefined : { date: dates[position], index: position + 1 };
}

function shiftSchedule(schedule: TaskSchedule, days: number): TaskSchedule {
  const date = addDays(dateInZone(schedule.start, schedule.timeZone), days);
  const start = toEpochMs(date, timeInZone(schedule.start, schedule.timeZone), schedule.timeZone);
  return { start, end: start + (schedule.end - schedule.start), timeZone: schedule.timeZone };
}

function chainIdOf(task: Task): string {
  return task.seriesId ?? task.id;
}

interface Planned {
  readonly rule: SupportedRule;
  readonly next: NextOccurrence;
  readonly anchor: string | undefined;
}

function plan(task: Task, now: number, timeZone: string): Planned | undefined {
  if (task.recurrence === undefined) return undefined;
  const parsed = parseRecurrence(task.recurrence);
  if (parsed.kind !== 'supported') return undefined;
  const today = todayInZone(now, timeZone);
  const anchor = taskAnchorDate(task);
  const next =
    task.repeatFrom === 'completion'
      ? nextByCompletion(parsed, today)
      : nextByRule(parsed, anchor ?? today, (anchor ?? today) > today ? (anchor as string) : today);
  return next ? { rule: parsed, next, anchor } : undefined;
}

/**
 * The id the next instance would get, for looking that one row up before
 * completing; nothing when there is none or it cannot be computed.
 */
export function nextInstanceIdOf(input: { task: Task; now: number; timeZone: string }): string | undefined {
  try {
    return nextTaskInstance(input)?.id;
  } catch {
    return undefined;
  }
}

export function nextTaskInstance(input: { task: Task; now: number; timeZone: string }): Task | undefined {
  const { task, now } = input;
  const planned = plan(task, now, input.timeZone);
  if (!planned) return undefined;
  const { rule, next, anchor } = planned;
  let recurrence: string;
  if (rule.count === undefined) {
    recurrence = formatRecurrence(rule);
  } else {
    const left = rule.count - next.index + 1;
    if (left < 1) return undefined;
    recurrence = formatRecurrence(ruleWithLimits(rule, { count: left, until: rule.until }));
  }
  const shift = daysBetween(anchor ?? next.date, next.date);
  let due: TaskDue | undefined;
  if (task.due?.kind === 'date') due = { kind: 'date', date: next.date };
  else if (task.due?.kind === 'time') {
    const zone = task.due.timeZone;
    due = { kind: 'time', at: toEpochMs(next.date, timeInZone(task.due.at, zone), zone), timeZone: zone };
  }
  const schedule = task.schedule ? shiftSchedule(task.schedule, shift) : undefined;
  if (!due && !schedule) due = { kind: 'date', date: next.date };

  const chainId = chainIdOf(task);
  const instance: Record<string | symbol, unknown> = { ...task };
  for (const key of ['externalId', 'completedAt', 'deletedAt', 'due', 'schedule']) delete instance[key];
  Object.assign(instance, {
    id: nextTaskId(chainId, task.id),
    source: localSource,
    recurrence,
    seriesId: chainId,
    createdAt: now,
    updatedAt: now,
  });
  if (due) instance.due = due;
  if (schedule) instance.schedule = schedule;
  return instance as unknown as Task;
}

/**
 * The rows that completing a task saves: nothing for a completed task, else
 * the completed task and, for a repeating one, its next instance unless a row
 * with that id is among `tasks` already. A next instance that cannot be
 * computed (a bad zone or date, a rule the engine refuses) is reported and the
 * task is still completed.
 */
export function completeTask(input: {
  task: Task;
  now: number;
  timeZone: string;
  tasks: readonly Task[];
  onProblem?: ProblemSink;
}): Task[] {
  const { task, now } = input;
  if (task.completedAt !== undefined) return [];
  const done: Task = { ...task, completedAt: now, updatedAt: now };
  let next: Task | undefined;
  try {
    next = nextTaskInstance({ task, now, timeZone: input.timeZone });
  } catch (error) {
    (input.onProblem ?? consoleProblemSink)({ table: 'tasks', id: task.id, reason: errorText(error) });
  }
  if (!next || input.tasks.some((t) => t.id === next.id && t.deletedAt === undefined)) return [done];
  // A next instance in the trash is made afresh: the chain goes on.
  return [done, next];
}

export function reopenTask(input: { task: Task; now: number }): Task[] {
  const { task, now } = input;
  if (task.completedAt === undefined) return [];
  const reopened: Record<string | symbol, unknown> = { ...task, updatedAt: now };
  delete reopened.completedAt;
  return [reopened as unknown as Task];
}
