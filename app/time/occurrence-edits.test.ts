import { describe, expect, it } from 'vitest';
import type { Event } from '../data/records';
import { expandEvents, recurrenceIdOf } from './expand';
import { occurrenceRowId } from '../data/ids';
import { deleteOccurrence, editOccurrence, MoveRefusedError, type EditScope, type EventPatch } from './occurrence-edits';
import { dateRangeInterval } from './ranges';
import { allDay, at, event, local, timed } from './testing';

const zone = 'Europe/Berlin';
const now = 1_000;

/** The rows after saving `changed` over `rows` (same id = replaced). */
function saved(rows: readonly Event[], changed: readonly Event[]): Event[] {
  const byId = new Map(rows.map((r) => [r.id, r]));
  for (const row of changed) byId.set(row.id, row);
  return [...byId.values()];
}

/** Local starts and titles of everything visible between two dates. */
function calendar(rows: readonly Event[], first: string, last: string): string[] {
  return expandEvents({ events: rows, range: dateRangeInterval(first, last, zone), timeZone: zone }).map((o) =>
    o.timing.kind === 'timed' ? `${local(o.timing.start, zone)} ${o.event.title}` : `${o.timing.startDate} ${o.event.title}`,
  );
}

function edit(rows: Event[], series: Event, start: string, scope: EditScope, patch: EventPatch): Event[] {
  const recurrenceId = recurrenceIdOf(timed(start, start, zone));
  const exceptions = rows.filter((r) => r.seriesId !== undefined);
  return editOccurrence({ series, exceptions, recurrenceId, scope, patch, now });
}

// 2024-01-01 is a Monday.
const weekly = () => event({ title: 'Weekly', timing: timed('2024-01-01 09:00', '2024-01-01 10:00', zone), recurrence: 'FREQ=WEEKLY' });

describe('editing one occurrence', () => {
  it('keeps one exception row across edits, and brings a deleted one back', () => {
    const series = weekly();
    const rows: Event[] = [series];
    const first = edit(rows, series, '2024-01-08 09:00', 'this', {
      title: 'Moved',
      timing: timed('2024-01-09 11:00', '2024-01-09 12:00', zone),
    });
    expect(first).toHaveLength(1);
    expect(first[0]).toMatchObject({
      id: occurrenceRowId(series.id, recurrenceIdOf(timed('2024-01-08 09:00', '2024-01-08 09:00', zone))),
      seriesId: series.id,
      createdAt: now,
    });
    expect(first[0].recurrence).toBeUndefined();
    const second = editOccurrence({
      series,
      exceptions: [first[0]],
      recurrenceId: first[0].recurrenceId as string,
      scope: 'this',
      patch: { location: 'Room 2' },
      now: now + 1,
    });
    expect(second[0]).toMatchObject({ id: first[0].id, createdAt: now, title: 'Moved', location: 'Room 2' });
    const deleted = { ...second[0], deletedAt: now + 2, updatedAt: now + 2 };
    const back = editOccurrence({
      series,
      exceptions: [deleted],
      recurrenceId: deleted.recurrenceId as string,
      scope: 'this',
      patch: { title: 'Back' },
      now: now + 3,
    });
    expect(back[0]).toMatchObject({ title: 'Back', location: 'Room 2', createdAt: now });
    expect(back[0].deletedAt).toBeUndefined();
  });

  it('cancels one occurrence on delete "this"', () => {
    const series = weekly();
    const rows = saved(
      [series],
      deleteOccurrence({
        series,
        exceptions: [],
        recurrenceId: recurrenceIdOf(timed('2024-01-08 09:00', '2024-01-08 09:00', zone)),
        scope: 'this',
        now,
      }),
    );
    expect(rows[1].status).toBe('cancelled');
    expect(calendar(rows, '2024-01-01', '2024-01-21')).toEqual(['2024-01-01 09:00 Weekly', '2024-01-15 09:00 Weekly']);
  });

  it('refuses an id that is no occurrence, with the exact message', () => {
    const series = weekly();
    expect(() => editOccurrence({ series, exceptions: [], recurrenceId: '2024-01-02T08:00:00Z', scope: 'this', patch: {}, now })).toThrow(
      `recurrenceId 2024-01-02T08:00:00Z is not an occurrence of series ${series.id}`,
    );
  });
});

describe('editing all occurrences', () => {
  it('patches and deletes an event without a rule without asking about days', () => {
    const single = event({ title: 'Once', timing: timed('2024-01-03 09:00', '2024-01-03 10:00', zone) });
    const [updated] = edit([single], single, '2024-01-03 09:00', 'all', {
      title: 'Still once',
      timing: timed('2024-01-05 09:00', '2024-01-05 10:00', zone),
    });
    expect(calendar([updated], '2024-01-01', '2024-01-07')).toEqual(['2024-01-05 09:00 Still once']);
    const deleted = deleteOccurrence({ series: single, exceptions: [], recurrenceId: recurrenceIdOf(single.timing), scope: 'all', now });
    expect(deleted[0].deletedAt).toBe(now);
  });

  it('moves a weekly series by the day its third occurrence moved, deleting exceptions that no longer fit', () => {
    const series = weekly();
    const onMonday = edit([series], series, '2024-01-08 09:00', 'this', { title: 'Kept?' });
    const rows = saved([series], onMonday);
    const result = edit(rows, series, '2024-01-15 09:00', 'all', { timing: timed('2024-01-16 09:00', '2024-01-16 10:00', zone) });
    expect(result[0].recurrence).toBe('FREQ=WEEKLY');
    expect(result[1]).toMatchObject({ id: onMonday[0].id, deletedAt: now });
    expect(calendar(saved(rows, result), '2024-01-01', '2024-01-23')).toEqual([
      '2024-01-02 09:00 Weekly',
      '2024-01-09 09:00 Weekly',
      '2024-01-16 09:00 Weekly',
      '2024-01-23 09:00 Weekly',
    ]);
  });

  it('moves every occurrence to a new time of day across the spring change, and changes lengths', () => {
    const series = event({ title: 'Daily', timing: timed('2024-03-29 09:00', '2024-03-29 10:00', zone), recurrence: 'FREQ=DAILY' });
    const [updated] = edit([series], series, '2024-03-30 09:00', 'all', { timing: timed('2024-03-30 10:30', '2024-03-30 12:00', zone) });
    const found = expandEvents({ events: [updated], range: dateRangeInterval('2024-03-29', '2024-04-01', zone), timeZone: zone });
    expect(found.map((o) => o.timing.kind === 'timed' && `${local(o.timing.start, zone)}-${local(o.timing.end, zone).slice(11)}`)).toEqual([
      '2024-03-29 10:30-12:00',
      '2024-03-30 10:30-12:00',
      '2024-03-31 10:30-12:00',
      '2024-04-01 10:30-12:00',
    ]);
  });

  it('turns a timed series all-day from the edited date', () => {
    const series = weekly();
    const [updated] = edit([series], series, '2024-01-15 09:00', 'all', { timing: allDay('2024-01-15', '2024-01-16') });
    expect(updated.timing).toEqual(allDay('2024-01-15', '2024-01-16'));
    expect(calendar([updated], '2024-01-01', '2024-01-23')).toEqual(['2024-01-15 Weekly', '2024-01-22 Weekly']);
  });

  it('keeps the rule text when only the time of day changes', () => {
    const series = event({
      title: 'Mid-month',
      timing: timed('2024-01-15 09:00', '2024-01-15 10:00', zone),
      recurrence: 'FREQ=MONTHLY;BYMONTHDAY=15',
    });
    const [updated] = edit([series], series, '2024-02-15 09:00', 'all', { timing: timed('2024-02-15 11:00', '2024-02-15 12:00', zone) });
    expect(updated.recurrence).toBe('FREQ=MONTHLY;BYMONTHDAY=15');
  });
});

describe('moving several occurrences to another day', () => {
  const byWeekday = () =>
    event({ title: 'Gym', timing: timed('2024-01-01 18:00', '2024-01-01 19:00', zone), recurrence: 'FREQ=WEEKLY;BYDAY=MO,WE' });

  it('"all" moves named weekdays with the occurrence, so the events show where they were put', () => {
    const series = byWeekday();
    const result = edit([series], series, '2024-01-08 18:00', 'all', { timing: timed('2024-01-09 18:00', '2024-01-09 19:00', zone) });
    expect(result[0].recurrence).toBe('FREQ=WEEKLY;BYDAY=TU,TH');
    expect(calendar(saved([series], result), '2024-01-08', '2024-01-14')).toEqual(['2024-01-09 18:00 Gym', '2024-01-11 18:00 Gym']);
  });

  it('"following" moves named weekdays of the new series, and the edited occurrence shows', () => {
    const series = byWeekday();
    const result = edit([series], series, '2024-01-08 18:00', 'following', { timing: timed('2024-01-09 18:00', '2024-01-09 19:00', zone) });
    expect(result[1].recurrence).toBe('FREQ=WEEKLY;BYDAY=TU,TH');
    expect(calendar(saved([series], result), '2024-01-01', '2024-01-14')).toEqual([
      '2024-01-01 18:00 Gym',
      '2024-01-03 18:00 Gym',
      '2024-01-09 18:00 Gym',
      '2024-01-11 18:00 Gym',
    ]);
  });

  it.each<[EditScope]>([['all'], ['following']])('"%s" refuses a move that the rule cannot follow', (scope) => {
    const series = event({
      title: 'Rent',
      timing: timed('2024-01-15 09:00', '2024-01-15 10:00', zone),
      recurrence: 'FREQ=MONTHLY;BYMONTHDAY=15',
    });
    expect(() =>
      edit([series], series, '2024-02-15 09:00', scope, { timing: timed('2024-02-16 09:00', '2024-02-16 10:00', zone) }),
    ).toThrow(MoveRefusedError);
    expect(() =>
      edit([series], series, '2024-02-15 09:00', scope, { timing: timed('2024-02-16 09:00', '2024-02-16 10:00', zone) }),
    ).toThrow("These events can't be moved to 2024-02-16");
  });

  it('"following" on an occurrence moved earlier keeps the later weekdays and this occurrence where it is', () => {
    const series = byWeekday();
    const moved = edit([series], series, '2024-01-08 18:00', 'this', { timing: timed('2024-01-09 07:00', '2024-01-09 08:00', zone) });
    const rows = saved([series], moved);
    const result = edit(rows, series, '2024-01-08 18:00', 'following', { title: 'Gym with Sam' });
    expect(calendar(saved(rows, result), '2024-01-08', '2024-01-14')).toEqual([
      // The new series takes the edited occurrence's time of day, not its day.
      '2024-01-09 07:00 Gym with Sam',
      '2024-01-10 07:00 Gym with Sam',
    ]);
  });
});

describe('editing the following occurrences', () => {
  it('splits a counted series so that both together keep the count', () => {
    const series = event({
      title: 'Course',
      timing: timed('2024-01-01 09:00', '2024-01-01 10:00', zone),
      recurrence: 'FREQ=DAILY;COUNT=10',
    });
    const [old, created] = edit([series], series, '2024-01-04 09:00', 'following', { title: 'Course, room 2' });
    expect(old.recurrence).toBe('FREQ=DAILY;UNTIL=20240104T075959Z');
    expect(created).toMatchObject({ recurrence: 'FREQ=DAILY;COUNT=7', splitFromId: series.id, title: 'Course, room 2', createdAt: now });
    const all = calendar([old, created], '2024-01-01', '2024-01-31');
    expect(all).toHaveLength(10);
    expect(all[3]).toBe('2024-01-04 09:00 Course, room 2');
  });

  it('ends an all-day series the day before', () => {
    const series = event({ timing: allDay('2024-01-01', '2024-01-02'), recurrence: 'FREQ=DAILY' });
    const [old] = editOccurrence({ series, exceptions: [], recurrenceId: '2024-01-05', scope: 'following', patch: {}, now });
    expect(old.recurrence).toBe('FREQ=DAILY;UNTIL=20240104');
  });

  it('carries later exceptions to the new series, where they show as before', () => {
    const series = weekly();
    const later = edit([series], series, '2024-01-22 09:00', 'this', {
      title: 'Later, moved',
      timing: timed('2024-01-23 14:00', '2024-01-23 15:00', zone),
    });
    const rows = saved([series], later);
    const before = calendar(rows, '2024-01-15', '2024-01-31');
    const result = edit(rows, series, '2024-01-15 09:00', 'following', { location: 'Room 4' });
    const after = saved(rows, result);
    expect(result.find((r) => r.id === later[0].id)?.deletedAt).toBe(now);
    const carried = result.find((r) => r.seriesId === result[1].id);
    expect(carried?.id).toBe(occurrenceRowId(result[1].id, later[0].recurrenceId as string));
    expect(calendar(after, '2024-01-15', '2024-01-31')).toEqual(before);
  });

  it('behaves like "all" on the first occurrence, for edits and deletes', () => {
    const series = weekly();
    const exception = edit([series], series, '2024-01-08 09:00', 'this', { title: 'x' })[0];
    const args = { series, exceptions: [exception], recurrenceId: recurrenceIdOf(series.timing), now };
    expect(editOccurrence({ ...args, scope: 'following', patch: { title: 'New' } })).toEqual(
      editOccurrence({ ...args, scope: 'all', patch: { title: 'New' } }),
    );
    const deleted = deleteOccurrence({ ...args, scope: 'following' });
    expect(deleted.map((r) => r.deletedAt)).toEqual([now, now]);
  });

  it('keeps a series whose start is no occurrence, cut short, when split at its first occurrence', () => {
    // Starts on a Wednesday, repeats on Mondays.
    const series = event({ timing: timed('2024-01-03 09:00', '2024-01-03 10:00', zone), recurrence: 'FREQ=WEEKLY;BYDAY=MO' });
    const split = edit([series], series, '2024-01-08 09:00', 'following', { title: 'Split' });
    expect(split[0].deletedAt).toBeUndefined();
    expect(calendar(split.slice(0, 1), '2024-01-01', '2024-01-31')).toEqual([]);
    const removed = deleteOccurrence({
      series,
      exceptions: [],
      recurrenceId: recurrenceIdOf(timed('2024-01-08 09:00', '2024-01-08 09:00', zone)),
      scope: 'following',
      now,
    });
    expect(removed).toHaveLength(1);
    expect(removed[0].deletedAt).toBeUndefined();
    expect(calendar(removed, '2024-01-01', '2024-01-31')).toEqual([]);
  });

  it('keeps an unsupported rule text as stored and makes "following" act as "all"', () => {
    const single = event({
      title: 'Odd',
      timing: timed('2024-01-03 09:00', '2024-01-03 10:00', zone),
      recurrence: 'FREQ=DAILY;BYSETPOS=1',
    });
    const result = edit([single], single, '2024-01-03 09:00', 'following', { title: 'Odd, renamed' });
    expect(result).toEqual([{ ...single, title: 'Odd, renamed', updatedAt: now }]);
    expect(at('2024-01-03 09:00', zone)).toBe((single.timing as { start: number }).start);
  });
});
