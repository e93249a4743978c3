import { describe, expect, it } from 'vitest';
import { eventFromRow, eventToRow, taskFromRow, taskToRow, type Area, type Event, type Task } from '../../data/records';
import { createFakeDatabase } from '../../sync/testing/fake-services';
import { expandEvents } from '../../time/expand';
import { dateRangeInterval } from '../../time/ranges';
import { allDay, at, event, local, task, timed } from '../../time/testing';
import { calendarEventParams, calendarEvents, calendarItems, calendarTaskParams, calendarTasks, type CalendarItem } from './calendar-items';
import { viewDates, weekDates, type CalendarMode } from './calendar-dates';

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

describe('calendarEvents', () => {
  const weekly = event({ title: 'Weekly', timing: timed('2025-01-06 09:00', '2025-01-06 10:00', berlin), recurrence: 'FREQ=WEEKLY' });
  const later = event({ title: 'Later', timing: timed('2026-04-06 09:00', '2026-04-06 10:00', berlin), recurrence: 'FREQ=DAILY' });
  const laterDays = event({ title: 'Later days', timing: allDay('2026-04-06', '2026-04-07'), recurrence: 'FREQ=WEEKLY' });
  // A series that starts after the week, one of whose days was moved into it.
  const review = event({ title: 'Review', timing: timed('2026-04-07 15:00', '2026-04-07 16:00', berlin), recurrence: 'FREQ=WEEKLY' });
  const pulledIn = event({
    title: 'Review, moved',
    timing: timed('2026-03-25 15:00', '2026-03-25 16:00', berlin),
    seriesId: review.id,
    recurrenceId: '2026-04-14T13:00:00Z',
  });
  const rows: Event[] = [
    weekly,
    later,
    laterDays,
    review,
    pulledIn,
    event({
      title: 'Split on',
      timing: timed('2026-05-04 09:00', '2026-05-04 10:00', berlin),
      recurrence: 'FREQ=WEEKLY',
      splitFromId: weekly.id,
    }),
    event({ title: 'One-off', timing: timed('2026-03-26 12:00', '2026-03-26 13:00', berlin) }),
    event({ title: 'Trip', timing: allDay('2026-03-20', '2026-03-24') }),
    event({ title: 'Next month', timing: timed('2026-04-20 12:00', '2026-04-20 13:00', berlin) }),
  ];

  it.each<[CalendarMode, string]>([
    ['day', '2026-03-25'],
    ['week', '2026-03-25'],
    ['month', '2026-03-25'],
    ['week', '2026-04-08'],
    ['month', '2026-05-10'],
  ])('shows in the %s of %s what every stored event would show', async (mode, date) => {
    const db = createFakeDatabase({ events: rows.map(eventToRow) });
    const dates = viewDates(mode, date);
    const read = (await db.query(`SELECT * FROM events WHERE ${calendarEvents}`, calendarEventParams(dates[0], dates.at(-1)!))).map((row) =>
      eventFromRow(row)!,
    );
    const range = dateRangeInterval(dates[0], dates.at(-1)!, berlin);
    const shown = (events: readonly Event[]) =>
      expandEvents({ events, range, timeZone: berlin })
        .map((o) => `${o.event.title} ${o.recurrenceId}`)
        .sort();
    expect(shown(read)).toEqual(shown(rows));
  });

  it('leaves out the repeating events that start after the dates', async () => {
    const db = createFakeDatabase({ events: rows.map(eventToRow) });
    const titles = async (first: string, last: string) =>
      (await db.query(`SELECT title FROM events WHERE ${calendarEvents} ORDER BY rowid`, calendarEventParams(first, last))).map(
        (row) => row.title,
      );
    const week = weekDates('2026-03-25');
    expect(await titles(week[0], week[6])).toEqual(['Weekly', 'Review', 'Review, moved', 'Split on', 'One-off', 'Trip']);
    expect(await titles('2026-04-06', '2026-04-12')).toEqual(['Weekly', 'Later', 'Later days', 'Review', 'Review, moved', 'Split on']);
  });
});

describe('calendarTasks', () => {
  const tokyo = 'Asia/Tokyo';
  const rows: Task[] = [
    task({ title: 'Due Tuesday', due: { kind: 'date', date: '2026-03-24' } }),
    task({ title: 'Due Wednesday', due: { kind: 'date', date: '2026-03-25' } }),
    task({ title: 'Due Thursday', due: { kind: 'date', date: '2026-03-26' }, completedAt: 5 }),
    // 23:30 on Wednesday in Berlin is already Thursday in Tokyo.
    task({ title: 'Call late', due: { kind: 'time', at: at('2026-03-25 23:30', berlin), timeZone: berlin } }),
    task({ title: 'Planned', schedule: { start: at('2026-03-25 23:00', berlin), end: at('2026-03-26 01:00', berlin), timeZone: berlin } }),
    task({ title: 'Due Sunday after', due: { kind: 'date', date: '2026-03-29' } }),
  ];
  const read = async (first: string, last: string) => {
    const db = createFakeDatabase({ tasks: rows.map(taskToRow) });
    return (await db.query(`SELECT * FROM tasks WHERE ${calendarTasks} ORDER BY rowid`, calendarTaskParams(first, last))).map((row) =>
      taskFromRow(row)!,
    );
  };

  it.each<[CalendarMode, string, string]>([
    ['day', '2026-03-25', berlin],
    ['day', '2026-03-26', berlin],
    ['day', '2026-03-26', tokyo],
    ['day', '2026-03-27', tokyo],
    ['week', '2026-03-25', berlin],
    ['week', '2026-03-30', tokyo],
    ['month', '2026-03-25', tokyo],
  ])('shows in the %s of %s in %s what every stored task would show', async (mode, date, zone) => {
    const dates = viewDates(mode, date);
    const range = dateRangeInterval(dates[0], dates.at(-1)!, zone);
    const shown = (tasks: readonly Task[]) =>
      calendarItems({ occurrences: [], tasks, areas: [], timeZone: zone, includeDueTasks: true })
        .filter((item) => item.start < range.end && item.end > range.start)
        .map((item) => item.title);
    expect(shown(await read(dates[0], dates.at(-1)!))).toEqual(shown(rows));
  });

  it('reads a task with a due date only for views that hold that date', async () => {
    const titles = async (first: string, last: string) => (await read(first, last)).map((t) => t.title);
    expect(await titles('2026-03-25', '2026-03-25')).toEqual(['Due Wednesday', 'Call late', 'Planned']);
    // Instants keep two days to spare for the zones.
    expect(await titles('2026-03-27', '2026-03-27')).toEqual(['Call late', 'Planned']);
    expect(await titles('2026-03-29', '2026-03-29')).toEqual(['Due Sunday after']);
    expect(await titles('2026-03-23', '2026-03-29')).toEqual(rows.map((t) => t.title));
  });
});
