import { describe, expect, it } from 'vitest';
import type { Area } from '../../data/records';
import { expandEvents } from '../../time/expand';
import { dateRangeInterval } from '../../time/ranges';
import { allDay, at, event, local, task, timed } from '../../time/testing';
import { calendarItems, type CalendarItem } from './calendar-items';
import { weekDates } from './calendar-dates';

const berlin = 'Europe/Berlin';
const work: Area = { id: 'area-work', name: 'Work', color: 'green', sortKey: '1', createdAt: 1, updatedAt: 1, source: 'local' };

function itemsOfWeek(input: {
  events?: Parameters<typeof expandEvents>[0]['events'];
  tasks?: Parameters<typeof calendarItems>[0]['tasks'];
  includeDueTasks?: boolean;
  zone?: string;
  week?: string;
}): CalendarItem[] {
  const zone = input.zone ?? berlin;
  const dates = weekDates(input.week ?? '2026-03-25');
  const range = dateRangeInterval(dates[0], dates[6], zone);
  return calendarItems({
    occurrences: expandEvents({ events: input.events ?? [], range, timeZone: zone }),
    tasks: input.tasks ?? [],
    areas: [work],
    timeZone: zone,
    includeDueTasks: input.includeDueTasks ?? true,
  });
}

describe('calendarItems', () => {
  it('keeps the local time of a daily event across the spring-forward night, and the all-day day 23 hours long', () => {
    // Berlin moves its clocks from 02:00 to 03:00 on Sunday 2026-03-29.
    const standup = event({
      title: 'Standup',
      areaId: work.id,
      timing: timed('2026-03-23 09:00', '2026-03-23 09:30', berlin),
      recurrence: 'FREQ=DAILY',
    });
    const holiday = event({ title: 'Holiday', timing: allDay('2026-03-29', '2026-03-30') });
    const items = itemsOfWeek({ events: [standup, holiday] });

    const daily = items.filter((i) => i.title === 'Standup');
    expect(daily.map((i) => local(i.start, berlin))).toEqual([
      '2026-03-23 09:00',
      '2026-03-24 09:00',
      '2026-03-25 09:00',
      '2026-03-26 09:00',
      '2026-03-27 09:00',
      '2026-03-28 09:00',
      '2026-03-29 09:00',
    ]);
    expect(daily[6].start - daily[5].start).toBe(23 * 3_600_000);
    expect(daily.every((i) => i.end - i.start === 30 * 60_000 && i.isRecurring && !i.isAllDay)).toBe(true);
    expect(daily[0]).toMatchObject({ kind: 'event', color: 'var(--sys-green)', key: `${standup.id}|2026-03-23T08:00:00Z` });
    expect(daily[0].selection).toMatchObject({ kind: 'event', occurrence: { seriesId: standup.id, recurrenceId: '2026-03-23T08:00:00Z' } });

    const [day] = items.filter((i) => i.title === 'Holiday');
    expect(day).toMatchObject({ isAllDay: true, isRecurring: false, color: 'var(--sys-blue)' });
    expect(day.end - day.start).toBe(23 * 3_600_000);
  });

  it('places tasks by their block, or by their due day only where due tasks are asked for', () => {
    const blocked = task({
      title: 'Write',
      schedule: { start: at('2026-03-25 14:00', berlin), end: at('2026-03-25 15:00', berlin), timeZone: berlin },
      due: { kind: 'date', date: '2026-03-27' },
    });
    const dueDay = task({ title: 'Pay rent', due: { kind: 'date', date: '2026-03-26' }, completedAt: 5, recurrence: 'FREQ=MONTHLY' });
    const nothing = task({ title: 'Someday' });
    const deleted = task({ title: 'Gone', due: { kind: 'date', date: '2026-03-26' }, deletedAt: 9 });

    const calendar = itemsOfWeek({ tasks: [blocked, dueDay, nothing, deleted] });
    expect(calendar.map((i) => [i.title, i.isAllDay, local(i.start, berlin), local(i.end, berlin)])).toEqual([
      ['Write', false, '2026-03-25 14:00', '2026-03-25 15:00'],
      ['Pay rent', true, '2026-03-26 00:00', '2026-03-27 00:00'],
    ]);
    expect(calendar[1]).toMatchObject({
      key: `task|${dueDay.id}`,
      isDone: true,
      isRecurring: true,
      selection: { kind: 'task', taskId: dueDay.id },
    });

    const timetable = itemsOfWeek({ tasks: [blocked, dueDay], includeDueTasks: false });
    expect(timetable.map((i) => i.title)).toEqual(['Write']);
  });

  it('puts a task due at a time on its day in the viewer’s zone, as the lists do', () => {
    // 01:00 in Berlin is still the evening before in New York.
    const due = task({ title: 'Call', due: { kind: 'time', at: at('2026-03-26 01:00', berlin), timeZone: berlin } });
    const [inNewYork] = itemsOfWeek({ tasks: [due], zone: 'America/New_York' });
    expect(local(inNewYork.start, 'America/New_York')).toBe('2026-03-25 00:00');
    const [inBerlin] = itemsOfWeek({ tasks: [due] });
    expect(local(inBerlin.start, berlin)).toBe('2026-03-26 00:00');
  });
});
