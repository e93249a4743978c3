import { describe, expect, it, vi } from 'vitest';
import { allDay, at, event, task, timed } from '../../time/testing';
import { dateRangeInterval, timingBounds } from '../../time/ranges';
import { expandEvents, firstPerSeries, type Occurrence } from '../../time/expand';
import { addDays } from '../../time/time';
import type { Event } from '../../data/records';
import { nextOccurrences, upcomingGroups } from './upcoming-groups';

// Counted, to see which rows each round expands.
vi.mock('../../time/expand', async (original) => {
  const module = await original<typeof import('../../time/expand')>();
  return { ...module, expandEvents: vi.fn(module.expandEvents) };
});

const zone = 'Europe/Berlin';
const today = '2026-03-11';

function shape(groups: ReturnType<typeof upcomingGroups>): string[] {
  return groups.map((g) => `${g.date}: ${[...g.occurrences.map((o) => o.event.title), ...g.tasks.map((t) => t.title)].join(', ')}`);
}

describe('upcomingGroups', () => {
  it('groups the next occurrence of each series and the open tasks by date', () => {
    const events = [
      event({ title: 'Late', timing: timed('2026-03-12 18:00', '2026-03-12 19:00', zone) }),
      event({ title: 'Weekly', timing: timed('2026-03-02 09:00', '2026-03-02 10:00', zone), recurrence: 'FREQ=WEEKLY' }),
      event({ title: 'Offsite', timing: allDay('2026-03-12', '2026-03-13') }),
      // Began yesterday and runs into today: listed under yesterday's date.
      event({ title: 'Night shift', timing: timed('2026-03-10 22:00', '2026-03-11 06:00', zone) }),
      // Past the 90 days.
      event({ title: 'Far', timing: allDay('2026-06-10', '2026-06-11') }),
      event({ title: 'Gone', timing: allDay('2026-03-12', '2026-03-13'), deletedAt: 5 }),
    ];
    const tasks = [
      task({ title: 'Next year', due: { kind: 'date', date: '2027-01-05' } }),
      task({ title: 'Tomorrow', due: { kind: 'date', date: '2026-03-12' } }),
      task({ title: 'Done', due: { kind: 'date', date: '2026-03-12' }, completedAt: 3 }),
      task({ title: 'Deleted', due: { kind: 'date', date: '2026-03-12' }, deletedAt: 3 }),
      task({ title: 'Overdue', due: { kind: 'date', date: '2026-03-10' } }),
      task({ title: 'Undated' }),
      // Scheduled today, due tomorrow: its day is the schedule's.
      task({
        title: 'Blocked',
        due: { kind: 'date', date: '2026-03-12' },
        schedule: { start: at('2026-03-11 14:00', zone), end: at('2026-03-11 15:00', zone), timeZone: zone },
      }),
    ];
    expect(shape(upcomingGroups({ events, tasks, today, timeZone: zone }))).toEqual([
      '2026-03-10: Night shift',
      '2026-03-11: Blocked',
      '2026-03-12: Offsite, Late, Tomorrow',
      '2026-03-16: Weekly',
      '2027-01-05: Next year',
    ]);
  });

  it('places a timed occurrence by its start in the viewer zone', () => {
    const events = [event({ title: 'Tokyo call', timing: timed('2026-03-13 08:00', '2026-03-13 09:00', 'Asia/Tokyo') })];
    expect(shape(upcomingGroups({ events, tasks: [], today, timeZone: 'America/New_York' }))).toEqual(['2026-03-12: Tokyo call']);
  });

  it('has no groups when nothing is coming', () => {
    expect(upcomingGroups({ events: [], tasks: [task({ title: 'x' })], today, timeZone: zone })).toEqual([]);
  });
});

describe('nextOccurrences', () => {
  /** The first occurrence of each series over the whole stretch at once. */
  function expandedAtOnce(events: readonly Event[], first: string, days: number): Occurrence[] {
    const range = dateRangeInterval(first, addDays(first, days - 1), zone);
    const all = expandEvents({ events, range, timeZone: zone });
    return firstPerSeries([...all].sort((a, b) => timingBounds(a.timing, zone).start - timingBounds(b.timing, zone).start));
  }
  const weekly = event({ title: 'Weekly', timing: timed('2026-03-02 09:00', '2026-03-02 10:00', zone), recurrence: 'FREQ=WEEKLY' });
  const monthly = event({ title: 'Monthly', timing: timed('2026-02-28 09:00', '2026-02-28 10:00', zone), recurrence: 'FREQ=MONTHLY' });
  const parent = event({ title: 'Parent', timing: allDay('2026-01-05', '2026-01-06'), recurrence: 'FREQ=MONTHLY' });
  const rows: Event[] = [
    weekly,
    monthly,
    // Its next occurrence (Monday 30 March) moved into the first week.
    {
      ...monthly,
      id: 'moved',
      seriesId: monthly.id,
      recurrenceId: '2026-03-28T08:00:00Z',
      timing: timed('2026-03-12 07:00', '2026-03-12 08:00', zone),
    },
    event({ title: 'Fortnightly', timing: allDay('2026-03-01', '2026-03-02'), recurrence: 'FREQ=WEEKLY;INTERVAL=2' }),
    event({ title: 'Quarterly', timing: allDay('2026-01-20', '2026-01-21'), recurrence: 'FREQ=MONTHLY;INTERVAL=3' }),
    event({ title: 'Yearly', timing: allDay('2025-12-24', '2025-12-25'), recurrence: 'FREQ=YEARLY' }),
    // Its first two weeks' occurrences cancelled: the next one comes later.
    { ...weekly, id: 'daily', title: 'Daily', recurrence: 'FREQ=DAILY;INTERVAL=7' },
    {
      ...weekly,
      id: 'off-1',
      title: 'Off',
      seriesId: 'daily',
      recurrenceId: '2026-03-16T08:00:00Z',
      timing: timed('2026-03-16 09:00', '2026-03-16 10:00', zone),
      status: 'cancelled',
    },
    parent,
    // Split off the parent in April; the parent's exception for 5 May falls on its occurrence and moves it.
    { ...parent, id: 'split', title: 'Split', splitFromId: parent.id, timing: allDay('2026-04-05', '2026-04-06') },
    {
      ...parent,
      id: 'may',
      title: 'Moved in May',
      seriesId: parent.id,
      recurrenceId: '2026-05-05',
      timing: allDay('2026-05-01', '2026-05-02'),
    },
    event({ title: 'Next week', timing: timed('2026-03-19 12:00', '2026-03-19 13:00', zone) }),
    event({ title: 'In May', timing: allDay('2026-05-20', '2026-05-21') }),
  ];

  it.each([
    ['the Upcoming page', 91],
    ['an area', 61],
    ['a short stretch', 5],
  ])('finds the same first occurrences as expanding %s at once', (_what, days) => {
    const seen = (list: Occurrence[]) => list.map((o) => `${o.event.title} ${o.recurrenceId}`);
    const expected = expandedAtOnce(rows, today, days);
    expect(expected.length).toBeGreaterThanOrEqual(2);
    expect(seen(nextOccurrences({ events: rows, first: today, days, timeZone: zone }))).toEqual(seen(expected));
  });

  it('expands a one-off event once, in the last round, and the series and their exceptions in every round they need', () => {
    const expand = vi.mocked(expandEvents);
    expand.mockClear();
    nextOccurrences({ events: rows, first: today, days: 91, timeZone: zone });
    const rounds = expand.mock.calls.map(([input]) => input.events.map((row) => row.title));
    expect(rounds).toHaveLength(3);
    for (const oneOff of ['Next week', 'In May']) expect(rounds.map((titles) => titles.includes(oneOff))).toEqual([false, false, true]);
    // Exception rows take part in every round: a series split off another uses its parent's.
    expect(rounds.map((titles) => titles.includes('Moved in May'))).toEqual([true, true, true]);
  });
});
