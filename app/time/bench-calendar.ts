// The busy calendar the recurrence benchmarks expand, and the engine side
// they compare the expansion with: 500 repeating series of mixed rules, 5,000
// single events and 200 exception rows, and the engine alone asked the same
// questions the expansion asks it.
import { RRuleTemporal } from 'rrule-temporal';
import { Temporal } from 'temporal-polyfill';
import type { Event } from '../data/records';
import { engineIterationLimit } from './engine';
import { engineWindowOf, expandSeries } from './expand';
import { occurrenceRowId } from '../data/ids';
import { dateRangeInterval, type TimeRange } from './ranges';
import { allDay, event, timed } from './testing';
import { msPerDay } from './time';
import { wallOfDate } from './wall-clock';
import { seededRandom } from '../platform/testing/seeded-random';

export const viewer = 'Europe/Berlin';
const zones = ['Europe/Berlin', 'America/New_York', 'Asia/Tokyo', 'Australia/Sydney', 'UTC'];
const rules = [
  'FREQ=DAILY',
  'FREQ=DAILY;INTERVAL=2',
  'FREQ=WEEKLY',
  'FREQ=WEEKLY;BYDAY=MO,WE,FR',
  'FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH',
  'FREQ=MONTHLY',
  'FREQ=MONTHLY;BYMONTHDAY=1,15',
  'FREQ=MONTHLY;BYDAY=-1FR',
  'FREQ=YEARLY',
  'FREQ=DAILY;COUNT=400',
  'FREQ=WEEKLY;UNTIL=20241001T000000Z',
  'FREQ=MONTHLY;BYDAY=2TU;COUNT=30',
];

// A fixed pseudo-random sequence, so every run measures the same calendar.
const random = seededRandom(42);
const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
function dateBetween(first: string, days: number): string {
  return new Date((wallOfDate(first) as number) + Math.floor(random() * days) * msPerDay).toISOString().slice(0, 10);
}
const pad = (n: number) => String(n).padStart(2, '0');

function buildCalendar(): Event[] {
  const rows: Event[] = [];
  const series: Event[] = [];
  for (let i = 0; i < 500; i += 1) {
    const date = dateBetween('2022-01-01', 900);
    const hour = 7 + Math.floor(random() * 12);
    const timing =
      i % 5 === 0
        ? allDay(date, dateBetween(date, 3) > date ? dateBetween(date, 3) : nextDay(date))
        : timed(`${date} ${pad(hour)}:00`, `${date} ${pad(hour + 1)}:30`, pick(zones));
    series.push(event({ title: `Series ${i}`, timing, recurrence: pick(rules) }));
  }
  for (let i = 0; i < 5000; i += 1) {
    const date = dateBetween('2023-01-01', 1095);
    const hour = 6 + Math.floor(random() * 14);
    const timing = i % 4 === 0 ? allDay(date, nextDay(date)) : timed(`${date} ${pad(hour)}:15`, `${date} ${pad(hour + 1)}:00`, pick(zones));
    rows.push(event({ title: `Single ${i}`, timing }));
  }
  const year = dateRangeInterval('2024-01-01', '2024-12-31', viewer);
  let made = 0;
  while (made < 200) {
    const s = pick(series);
    const occurrences = expandSeries({ series: s, exceptions: [], range: year, timeZone: viewer });
    if (occurrences.length === 0) continue;
    const o = pick(occurrences);
    const base = { id: occurrenceRowId(s.id, o.recurrenceId), seriesId: s.id, recurrenceId: o.recurrenceId, updatedAt: 2 };
    const kind = made % 4;
    const timing =
      kind < 2 && o.timing.kind === 'timed'
        ? { ...o.timing, start: o.timing.start + (kind === 0 ? 3 : 26) * 3600000, end: o.timing.end + (kind === 0 ? 3 : 26) * 3600000 }
        : o.timing;
    rows.push(event({ ...base, timing, title: `Changed ${made}`, status: kind === 2 ? 'cancelled' : 'confirmed' }));
    made += 1;
  }
  return [...series, ...rows];
}

function nextDay(date: string): string {
  return new Date((wallOfDate(date) as number) + msPerDay).toISOString().slice(0, 10);
}

interface EngineQuery {
  readonly text: string;
  readonly start: number;
  readonly from: number;
  readonly to: number;
}

/** The engine windows the expansion asks for, one per series whose window holds any time. */
export function engineQueries(rows: readonly Event[], range: TimeRange): EngineQuery[] {
  const queries: EngineQuery[] = [];
  for (const row of rows) {
    if (row.seriesId !== undefined) continue;
    const query = engineWindowOf(row, range, viewer);
    // The expansion does not ask the engine about an empty window.
    if (query && query.from <= query.to) queries.push(query);
  }
  return queries;
}

// The engine side keeps its engines per rule and start across runs, in
// nested maps as the expansion does, so that neither side reads a rule again
// or builds a key on a later run.
const engines = new Map<string, Map<number, RRuleTemporal>>();

function engineOf(q: EngineQuery): RRuleTemporal {
  let byStart = engines.get(q.text);
  if (byStart === undefined) engines.set(q.text, (byStart = new Map()));
  let engine = byStart.get(q.start);
  if (engine === undefined) {
    engine = new RRuleTemporal({
      rruleString: q.text,
      dtstart: Temporal.Instant.fromEpochMilliseconds(q.start).toZonedDateTimeISO('UTC'),
      maxIterations: engineIterationLimit,
      cache: false,
    });
    byStart.set(q.start, engine);
  }
  return engine;
}

export function runEngine(queries: readonly EngineQuery[]): unknown[][] {
  const found: unknown[][] = [];
  for (const q of queries) found.push(engineOf(q).between(new Date(q.from), new Date(q.to), true));
  return found;
}

export const calendar = buildCalendar();
export const ranges: [string, TimeRange][] = [
  ['one month', dateRangeInterval('2024-06-01', '2024-06-30', viewer)],
  ['one year', dateRangeInterval('2024-01-01', '2024-12-31', viewer)],
];
