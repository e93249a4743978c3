// The recurrence rules the planner understands.
//
// A rule is the value of an RFC 5545 RRULE, stored without the "RRULE:"
// prefix. Understood: FREQ of DAILY, WEEKLY, MONTHLY or YEARLY with INTERVAL,
// BYDAY, BYMONTHDAY, BYMONTH and one of COUNT or UNTIL. Keys and the values of
// FREQ and BYDAY are case-insensitive; UNTIL is not. A BYDAY ordinal needs a
// MONTHLY or YEARLY rule.
//
// A text outside that subset is never refused and never lost: it reads as an
// "unsupported" rule that keeps the text exactly as given, is written back
// unchanged, and the item behaves as if it did not repeat.
//
// Formatting normalises: no prefix, keys in the order below and upper case,
// no INTERVAL=1, no "+" signs or leading zeros, an instant UNTIL to the second.

const frequencies = ['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'] as const;
type Frequency = (typeof frequencies)[number];
export const weekdays = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'] as const;
type Weekday = (typeof weekdays)[number];

interface ByDayItem {
  readonly weekday: Weekday;
  readonly ordinal?: number;
}

export type RuleUntil = { readonly kind: 'date'; readonly date: string } | { readonly kind: 'instant'; readonly at: number };

export interface SupportedRule {
  readonly kind: 'supported';
  readonly frequency: Frequency;
  readonly interval: number;
  readonly byDay: readonly ByDayItem[];
  readonly byMonthDay: readonly number[];
  readonly byMonth: readonly number[];
  readonly count?: number;
  readonly until?: RuleUntil;
}

interface UnsupportedRule {
  readonly kind: 'unsupported';
  readonly text: string;
}

type RecurrenceRule = SupportedRule | UnsupportedRule;

const knownKeys = new Set(['FREQ', 'INTERVAL', 'BYDAY', 'BYMONTHDAY', 'BYMONTH', 'COUNT', 'UNTIL']);
const integerPattern = /^-?\d+$/;
const byDayPattern = /^(?:([+-]?)(\d{1,2}))?(MO|TU|WE|TH|FR|SA|SU)$/;
const untilDatePattern = /^(\d{4})(\d{2})(\d{2})$/;
const untilInstantPattern = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/;

class NotInSubset extends Error {}

function integer(text: string): number {
  if (!integerPattern.test(text)) throw new NotInSubset();
  const n = Number.parseInt(text, 10);
  // Past 2^53 a number is no longer exact, and from 10^21 on it would be
  // written back in exponent notation: such a rule stays text, unchanged.
  if (!Number.isSafeInteger(n)) throw new NotInSubset();
  return n;
}

function integerList(text: string, valid: (n: number) => boolean): number[] {
  return text.split(',').map((item) => {
    const n = integer(item);
    if (!valid(n)) throw new NotInSubset();
    return n;
  });
}

function byDayList(text: string, frequency: Frequency): ByDayItem[] {
  return text
    .toUpperCase()
    .split(',')
    .map((item) => {
      const m = byDayPattern.exec(item);
      if (!m) throw new NotInSubset();
      const weekday = m[3] as Weekday;
      if (m[2] === undefined) return { weekday };
      const ordinal = (m[1] === '-' ? -1 : 1) * Number.parseInt(m[2], 10);
      if (ordinal === 0 || Math.abs(ordinal) > 53) throw new NotInSubset();
      if (frequency !== 'MONTHLY' && frequency !== 'YEARLY') throw new NotInSubset();
      return { weekday, ordinal };
    });
}

function untilOf(text: string): RuleUntil {
  const date = untilDatePattern.exec(text);
  if (date) return { kind: 'date', date: `${date[1]}-${date[2]}-${date[3]}` };
  const instant = untilInstantPattern.exec(text);
  if (!instant) throw new NotInSubset();
  const [, y, mo, d, h, mi, s] = instant;
  const at = Date.parse(`${y}-${mo}-${d}T${h}:${mi}:${s}Z`);
  if (Number.isNaN(at)) throw new NotInSubset();
  return { kind: 'instant', at };
}

export function parseRecurrence(text: string): RecurrenceRule {
  try {
    return parseSupported(text);
  } catch (error) {
    if (error instanceof NotInSubset) return { kind: 'unsupported', text };
    throw error;
  }
}

function parseSupported(text: string): SupportedRule {
  let body = text.trim();
  if (body.startsWith('RRULE:')) body = body.slice('RRULE:'.length);
  const parts = new Map<string, string>();
  for (const part of body.split(';')) {
    const eq = part.indexOf('=');
    if (eq <= 0) throw new NotInSubset();
    const key = part.slice(0, eq).toUpperCase();
    if (!knownKeys.has(key) || parts.has(key)) throw new NotInSubset();
    parts.set(key, part.slice(eq + 1));
  }
  const frequency = parts.get('FREQ')?.toUpperCase() as Frequency | undefined;
  if (!frequency || !frequencies.includes(frequency)) throw new NotInSubset();
  if (parts.has('COUNT') && parts.has('UNTIL')) throw new NotInSubset();

  const intervalText = parts.get('INTERVAL');
  const interval = intervalText === undefined ? 1 : integer(intervalText);
  if (interval < 1) throw new NotInSubset();
  const byDayText = parts.get('BYDAY');
  const byMonthDayText = parts.get('BYMONTHDAY');
  const byMonthText = parts.get('BYMONTH');
  const countText = parts.get('COUNT');
  const untilText = parts.get('UNTIL');

  const rule: { -readonly [K in keyof SupportedRule]: SupportedRule[K] } = {
    kind: 'supported',
    frequency,
    interval,
    byDay: byDayText === undefined ? [] : byDayList(byDayText, frequency),
    byMonthDay: byMonthDayText === undefined ? [] : integerList(byMonthDayText, (n) => n !== 0 && Math.abs(n) <= 31),
    byMonth: byMonthText === undefined ? [] : integerList(byMonthText, (n) => n >= 1 && n <= 12),
  };
  if (countText !== undefined) {
    const count = integer(countText);
    if (count < 1) throw new NotInSubset();
    rule.count = count;
  }
  if (untilText !== undefined) rule.until = untilOf(untilText);
  return rule;
}

export function formatRecurrence(rule: RecurrenceRule): string {
  if (rule.kind === 'unsupported') return rule.text;
  const parts = [`FREQ=${rule.frequency}`];
  if (rule.interval !== 1) parts.push(`INTERVAL=${rule.interval}`);
  if (rule.byDay.length > 0) {
    parts.push(`BYDAY=${rule.byDay.map((d) => `${d.ordinal ?? ''}${d.weekday}`).join(',')}`);
  }
  if (rule.byMonthDay.length > 0) parts.push(`BYMONTHDAY=${rule.byMonthDay.join(',')}`);
  if (rule.byMonth.length > 0) parts.push(`BYMONTH=${rule.byMonth.join(',')}`);
  if (rule.count !== undefined) parts.push(`COUNT=${rule.count}`);
  if (rule.until) parts.push(`UNTIL=${formatUntil(rule.until)}`);
  return parts.join(';');
}

function formatUntil(until: RuleUntil): string {
  if (until.kind === 'date') return until.date.replaceAll('-', '');
  const iso = new Date(until.at).toISOString();
  return `${iso.slice(0, 4)}${iso.slice(5, 7)}${iso.slice(8, 10)}T${iso.slice(11, 13)}${iso.slice(14, 16)}${iso.slice(17, 19)}Z`;
}

/** The rule's pattern with the given COUNT and UNTIL (absent there = absent here). */
export function ruleWithLimits(rule: SupportedRule, limits: { readonly count?: number; readonly until?: RuleUntil }): SupportedRule {
  const result: { -readonly [K in keyof SupportedRule]: SupportedRule[K] } = {
    kind: 'supported',
    frequency: rule.frequency,
    interval: rule.interval,
    byDay: rule.byDay,
    byMonthDay: rule.byMonthDay,
    byMonth: rule.byMonth,
  };
  if (limits.count !== undefined) result.count = limits.count;
  if (limits.until !== undefined) result.until = limits.until;
  return result;
}

/** Whether a date is within UNTIL (the bound included); an instant UNTIL counts by its UTC date. */
export function dateWithinUntil(until: RuleUntil | undefined, date: string): boolean {
  return !until || date <= untilDate(until);
}

/** The last date UNTIL lets an all-day occurrence start on: its own date, or its instant's date in UTC. */
export function untilDate(until: RuleUntil): string {
  return until.kind === 'date' ? until.date : new Date(until.at).toISOString().slice(0, 10);
}
