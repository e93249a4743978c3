import { describe, expect, it } from 'vitest';
import type { Reminder } from '../data/records';
import { recurrenceIdOf } from './expand';
import { occurrenceRowId } from '../data/ids';
import type { RowProblem } from './problems';
import { reminderFireAt, reminderLead, reminderSchedule } from './reminders';
import { allDay, at, event, local, task, timed } from './testing';

const berlin = 'Europe/Berlin';
const beforeStart = (minutes: number): Reminder => ({ kind: 'beforeStart', minutes });
const atTime = (time: string, daysBefore: number): Reminder => ({ kind: 'atTime', time, daysBefore });

describe('reminderFireAt', () => {
  it.each([
    // reminder, anchor, viewer zone, expected local fire time in the zone named last
    [beforeStart(15), { kind: 'date', date: '2024-03-10' }, 'America/New_York', '2024-03-09 23:45', 'America/New_York'],
    [
      atTime('09:00', 1),
      { kind: 'instant', at: at('2024-03-10 08:00', berlin), timeZone: berlin },
      'Asia/Tokyo',
      '2024-03-09 09:00',
      berlin,
    ],
    [atTime('02:30', 0), { kind: 'date', date: '2024-03-31' }, berlin, '2024-03-31 03:30', berlin],
    [beforeStart(0), { kind: 'instant', at: at('2024-03-31 03:00', berlin), timeZone: berlin }, 'UTC', '2024-03-31 03:00', berlin],
  ] as const)('%j from %j', (reminder, anchor, viewer, expected, shownIn) => {
    expect(local(reminderFireAt(reminder, anchor, viewer), shownIn)).toBe(expected);
  });

  it('leads by the largest reminder, ignoring opaque ones', () => {
    expect(reminderLead([beforeStart(30), atTime('09:00', 1), { kind: 'opaque', json: '{"kind":"x"}' }])).toBe(3 * 86400000);
    expect(reminderLead([])).toBe(0);
  });
});

describe('reminderSchedule', () => {
  const now = at('2024-03-04 00:00', berlin);
  const until = at('2024-03-07 00:00', berlin);

  it('fires once per occurrence, with exception reminders replacing the series ones', () => {
    const series = event({
      timing: timed('2024-03-01 09:00', '2024-03-01 10:00', berlin),
      recurrence: 'FREQ=DAILY',
      reminders: [beforeStart(10)],
    });
    const mar5 = recurrenceIdOf(timed('2024-03-05 09:00', '2024-03-05 09:00', berlin));
    const mar6 = recurrenceIdOf(timed('2024-03-06 09:00', '2024-03-06 09:00', berlin));
    const other = event({
      id: occurrenceRowId(series.id, mar5),
      seriesId: series.id,
      recurrenceId: mar5,
      timing: timed('2024-03-05 09:00', '2024-03-05 10:00', berlin),
      reminders: [beforeStart(60)],
    });
    const cancelled = event({
      id: occurrenceRowId(series.id, mar6),
      seriesId: series.id,
      recurrenceId: mar6,
      timing: timed('2024-03-06 09:00', '2024-03-06 10:00', berlin),
      status: 'cancelled',
    });
    const firings = reminderSchedule({ events: [series], exceptions: [other, cancelled], tasks: [], now, until, timeZone: berlin });
    expect(firings.map((f) => [f.key.split(':').slice(0, 3).join(':'), local(f.fireAt, berlin)])).toEqual([
      [`event:${series.id}:2024-03-04T08`, '2024-03-04 08:50'],
      [`event:${series.id}:2024-03-05T08`, '2024-03-05 08:00'],
    ]);
    expect(firings[0].recurrenceId).toBe('2024-03-04T08:00:00Z');
  });

  it('keys a single event with an empty recurrence id and orders ties by key', () => {
    const single = event({ timing: timed('2024-03-05 09:00', '2024-03-05 10:00', berlin), reminders: [beforeStart(0)] });
    const due = task({ due: { kind: 'time', at: at('2024-03-05 09:00', berlin), timeZone: berlin }, reminders: [beforeStart(0)] });
    const firings = reminderSchedule({ events: [single], exceptions: [], tasks: [due], now, until, timeZone: berlin });
    expect(firings.map((f) => f.key)).toEqual([
      `event:${single.id}::${at('2024-03-05 09:00', berlin)}`,
      `task:${due.id}::${at('2024-03-05 09:00', berlin)}`,
    ]);
  });

  it('includes a firing at now and leaves out one at until', () => {
    const atNow = task({ due: { kind: 'time', at: now, timeZone: berlin }, reminders: [beforeStart(0)] });
    const atUntil = task({ due: { kind: 'time', at: until, timeZone: berlin }, reminders: [beforeStart(0)] });
    expect(
      reminderSchedule({ events: [], exceptions: [], tasks: [atNow, atUntil], now, until, timeZone: berlin }).map((f) => f.itemId),
    ).toEqual([atNow.id]);
  });

  it('fires nothing for schedules alone, completed or deleted tasks and opaque reminders', () => {
    const dueDay = { kind: 'date', date: '2024-03-05' } as const;
    const tasks = [
      task({
        schedule: { start: at('2024-03-05 09:00', berlin), end: at('2024-03-05 10:00', berlin), timeZone: berlin },
        reminders: [beforeStart(5)],
      }),
      task({ due: dueDay, completedAt: 1, reminders: [beforeStart(5)] }),
      task({ due: dueDay, deletedAt: 1, reminders: [beforeStart(5)] }),
      task({ due: dueDay, reminders: [{ kind: 'opaque', json: '{"kind":"nearby"}' }] }),
    ];
    expect(reminderSchedule({ events: [], exceptions: [], tasks, now, until, timeZone: berlin })).toEqual([]);
  });

  it('fires a reminder of an all-day occurrence that began the day before', () => {
    const series = event({ timing: allDay('2024-03-03', '2024-03-04'), recurrence: 'FREQ=WEEKLY', reminders: [atTime('09:00', 0)] });
    const late = reminderSchedule({
      events: [series],
      exceptions: [],
      tasks: [],
      now: at('2024-03-03 08:55', berlin),
      until: at('2024-03-03 09:05', berlin),
      timeZone: berlin,
    });
    expect(late.map((f) => f.recurrenceId)).toEqual(['2024-03-03']);
  });

  it('skips and reports only what is malformed, so the poller keeps firing the rest', () => {
    const good = task({ due: { kind: 'date', date: '2024-03-05' }, reminders: [beforeStart(0)] });
    const badZoneTask = task({
      due: { kind: 'time', at: at('2024-03-05 09:00', berlin), timeZone: 'Nowhere/Land' },
      reminders: [beforeStart(0)],
    });
    const badDateTask = task({ due: { kind: 'date', date: '2024-02-31' }, reminders: [beforeStart(0)] });
    const badTime = task({ due: { kind: 'date', date: '2024-03-05' }, reminders: [atTime('25:00', 0), beforeStart(30)] });
    const badEvent = event({ timing: { kind: 'timed', start: 0, end: 0, timeZone: 'Nowhere/Land' }, reminders: [beforeStart(0)] });
    const badRule = event({
      timing: timed('1500-01-01 09:00', '1500-01-01 10:00', berlin),
      recurrence: 'FREQ=DAILY;COUNT=999999',
      reminders: [beforeStart(0)],
    });
    const problems: RowProblem[] = [];
    const firings = reminderSchedule({
      events: [badEvent, badRule],
      exceptions: [],
      tasks: [badZoneTask, badDateTask, badTime, good],
      now,
      until,
      timeZone: berlin,
      onProblem: (p) => problems.push(p),
    });
    expect(firings.map((f) => [f.itemId, local(f.fireAt, berlin)])).toEqual([
      [badTime.id, '2024-03-04 23:30'],
      [good.id, '2024-03-05 00:00'],
    ]);
    expect(problems.map((p) => p.id).sort()).toEqual([badEvent.id, badRule.id, badZoneTask.id, badDateTask.id, badTime.id].sort());
  });
});
