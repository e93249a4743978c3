// The scale fixture: a year of one person's planner data, generated the same
// way every time, and the small account it is measured against.
//
// How to use it:
// - `yearOfData()` is the large account: 5 areas, 10,000 tasks (3,000 open,
//   7,000 done), 2,000 events (300 repeating) and 500 notes, created over the
//   year before `scaleNow` (Wed 2026-03-11 12:00 in Europe/Berlin).
//   `smallAccount()` is about 100 tasks of the same shape (30 open) with
//   a few events and notes. Both take a `scale` (0..1] for smaller runs of the
//   same mix: tests use a fraction, benchmarks the whole year.
// - The result is a list of write batches of rows (column names as stored),
//   in the order a person would have made them, ready for a sync engine's
//   `write`. `writeThroughDevice` (device.ts) writes them as a second synced
//   device of an account on a running local service, so a browser that signs
//   into that account receives them through its own catch-up.
// - Open tasks are titled "Open task N" and done ones "Done task N"; the
//   first open task ("Open task 0") is due today.
import type { SyncRow } from '../../app/sync/clock-map';
import { seededRandom } from '../integration/support/proxy';

export const scaleNow = Date.parse('2026-03-11T12:00:00+01:00');
export const scaleZone = 'Europe/Berlin';
const day = 86_400_000;
const yearAgo = scaleNow - 365 * day;

export interface FixtureWrite {
  table: 'areas' | 'tasks' | 'events' | 'notes';
  row: SyncRow;
}

interface FixtureCounts {
  areas: number;
  tasks: number;
  openTasks: number;
  events: number;
  repeatingEvents: number;
  notes: number;
}

const yearCounts: FixtureCounts = {
  areas: 5,
  tasks: 10_000,
  openTasks: 3_000,
  events: 2_000,
  repeatingEvents: 300,
  notes: 500,
};

const smallCounts: FixtureCounts = {
  areas: 5,
  tasks: 100,
  openTasks: 30,
  events: 20,
  repeatingEvents: 3,
  notes: 5,
};

function isoDate(at: number): string {
  return new Date(at).toISOString().slice(0, 10);
}

function sortKey(n: number): string {
  return `a${n.toString(36).padStart(6, '0')}`;
}

const weekdays = ['MO', 'TU', 'WE', 'TH', 'FR'];
const rules = (random: () => number): string => {
  const pick = random();
  if (pick < 0.4) return `FREQ=WEEKLY;BYDAY=${weekdays[Math.floor(random() * weekdays.length)]}`;
  if (pick < 0.6) return 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR';
  if (pick < 0.8) return 'FREQ=MONTHLY';
  return 'FREQ=WEEKLY;INTERVAL=2';
};

function scaled(counts: FixtureCounts, scale: number): FixtureCounts {
  if (!(scale > 0 && scale <= 1)) throw new Error(`scale must be in (0, 1], not ${scale}`);
  const of = (n: number) => Math.max(1, Math.round(n * scale));
  return {
    areas: counts.areas,
    tasks: of(counts.tasks),
    openTasks: of(counts.openTasks),
    events: of(counts.events),
    repeatingEvents: of(counts.repeatingEvents),
    notes: of(counts.notes),
  };
}

/** Every row of an account with these counts; `prefix` keeps two accounts' ids apart. */
function generateAccount(counts: FixtureCounts, options: { seed?: number; prefix?: string } = {}): FixtureWrite[] {
  const random = seededRandom(options.seed ?? 2026);
  const prefix = options.prefix ?? 'y';
  const writes: FixtureWrite[] = [];
  const areaIds: string[] = [];
  const areaNames = ['Work', 'Home', 'Health', 'Money', 'Garden'];
  for (let i = 0; i < counts.areas; i++) {
    const id = `${prefix}-area-${i}`;
    areaIds.push(id);
    writes.push({
      table: 'areas',
      row: { id, created_at: yearAgo, updated_at: yearAgo, name: areaNames[i % areaNames.length], color: 'gray', sort_key: sortKey(i) },
    });
  }
  const areaOf = () => (random() < 0.7 ? areaIds[Math.floor(random() * areaIds.length)]! : null);

  // Tasks: the done ones over the past year, the open ones spread from a
  // month overdue to four months ahead (two in five without a due date).
  const done = counts.tasks - counts.openTasks;
  let openSeen = 0;
  let doneSeen = 0;
  for (let i = 0; i < counts.tasks; i++) {
    // Open and done tasks interleave in creation order, as they would.
    const isOpen = openSeen < counts.openTasks && (doneSeen >= done || random() < counts.openTasks / counts.tasks);
    const created = yearAgo + Math.floor((i / counts.tasks) * 360 * day);
    const row: SyncRow = {
      id: `${prefix}-task-${i}`,
      created_at: created,
      updated_at: created,
      area_id: areaOf(),
      sort_key: sortKey(i),
    };
    if (isOpen) {
      row.title = `Open task ${openSeen}`;
      if (openSeen === 0) row.due_date = isoDate(scaleNow);
      else if (random() < 0.6) row.due_date = isoDate(scaleNow + Math.floor((random() * 150 - 30) * day));
      openSeen += 1;
    } else {
      row.title = `Done task ${doneSeen}`;
      row.done_at = Math.min(scaleNow - day, created + Math.floor(random() * 20 * day));
      if (random() < 0.5) row.due_date = isoDate(created + Math.floor(random() * 14 * day));
      doneSeen += 1;
    }
    writes.push({ table: 'tasks', row });
  }

  // Events: one-off timed or all-day events over the year and three months
  // ahead; the repeating ones are weekly meetings and the like.
  for (let i = 0; i < counts.events; i++) {
    const repeating = i < counts.repeatingEvents;
    const start = yearAgo + Math.floor(random() * 455 * day);
    const hour = 8 + Math.floor(random() * 10);
    const startAt = Math.floor(start / day) * day + hour * 3_600_000;
    const row: SyncRow = {
      id: `${prefix}-event-${i}`,
      created_at: Math.min(start, scaleNow - day),
      updated_at: Math.min(start, scaleNow - day),
      area_id: areaOf(),
      title: repeating ? `Series ${i}` : `Event ${i}`,
    };
    if (!repeating && random() < 0.15) {
      row.all_day = 1;
      row.start_date = isoDate(startAt);
      row.end_date = isoDate(startAt + day);
    } else {
      row.start_at = startAt;
      row.end_at = startAt + (repeating ? 30 : 60) * 60_000;
      row.tz = scaleZone;
    }
    if (repeating) row.rrule = rules(random);
    writes.push({ table: 'events', row });
  }

  for (let i = 0; i < counts.notes; i++) {
    const created = yearAgo + Math.floor((i / Math.max(1, counts.notes)) * 360 * day);
    writes.push({
      table: 'notes',
      row: {
        id: `${prefix}-note-${i}`,
        created_at: created,
        updated_at: created,
        area_id: areaOf(),
        title: `Note ${i}`,
        pinned: i < 3 ? 1 : 0,
        body_text: `Note ${i}\nwritten on ${isoDate(created)}`,
      },
    });
  }
  return writes;
}

export function yearOfData(scale = 1): FixtureWrite[] {
  return generateAccount(scaled(yearCounts, scale), { seed: 2026, prefix: 'y' });
}

export function smallAccount(scale = 1): FixtureWrite[] {
  return generateAccount(scaled(smallCounts, scale), { seed: 7, prefix: 's' });
}

/** The writes in batches of at most `size` rows of one table, in order. */
export function inBatches(writes: readonly FixtureWrite[], size = 500): FixtureWrite[][] {
  const batches: FixtureWrite[][] = [];
  let current: FixtureWrite[] = [];
  for (const write of writes) {
    if (current.length >= size || (current.length > 0 && current[0]!.table !== write.table)) {
      batches.push(current);
      current = [];
    }
    current.push(write);
  }
  if (current.length > 0) batches.push(current);
  return batches;
}
