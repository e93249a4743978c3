// @vitest-environment jsdom
// Today's timetable over a real database: it shows the day's events and task
// blocks, and reads whole only the rows that can fall on the day.
import { render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import type { DatabaseAdapter, SqlValue } from '../../data/adapter';
import { newEvent, newTask, type Task } from '../../data/records';
import { ServicesProvider } from '../../sync/services';
import { expandEvents } from '../../time/expand';
import { at, timed } from '../../time/testing';
import { plannerForEachTest } from '../testing/planner';
import { TodayTimetable } from './today-timetable';

vi.mock('../../time/expand', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../time/expand')>();
  return { ...actual, expandEvents: vi.fn(actual.expandEvents) };
});

const zone = 'Europe/Berlin';
const today = '2026-03-11';
const testPlanner = plannerForEachTest(zone);

/** `db` as it is, with the titles of the whole records each table's queries returned. */
function recordTitles(db: DatabaseAdapter): { db: DatabaseAdapter; read: Record<'tasks' | 'events', Set<string>> } {
  const read = { tasks: new Set<string>(), events: new Set<string>() };
  const recording = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params: readonly SqlValue[] = []) => {
        const rows = await target.query(sql, params);
        const table = /FROM events/.test(sql) ? read.events : /FROM tasks/.test(sql) ? read.tasks : undefined;
        for (const row of rows) if (table && typeof row.title === 'string') table.add(row.title);
        return rows;
      };
    },
  });
  return { db: recording, read };
}

const scheduled = (title: string, start: string, end: string): Task => ({
  ...newTask({ title, now: Date.now() }),
  schedule: { start: at(start, zone), end: at(end, zone), timeZone: zone },
});

it('shows the day’s events and blocks, reading no task that is only due near it and no series that starts later', async () => {
  const main = await testPlanner().openWindow('main');
  const now = Date.now();
  await main.save.events([
    newEvent({ title: 'Standup', timing: timed(`${today} 09:00`, `${today} 09:15`, zone), now }),
    newEvent({ title: 'Weekly review', timing: timed('2025-03-12 16:00', '2025-03-12 17:00', zone), recurrence: 'FREQ=WEEKLY', now }),
    newEvent({ title: 'Starts next week', timing: timed('2026-03-18 10:00', '2026-03-18 11:00', zone), recurrence: 'FREQ=DAILY', now }),
    newEvent({ title: 'Last month', timing: timed('2026-02-11 10:00', '2026-02-11 11:00', zone), now }),
  ]);
  await main.save.tasks([
    scheduled('Block', `${today} 13:00`, `${today} 14:00`),
    // Ends as the day begins: it touches the day but shows nowhere in it.
    scheduled('Night before', '2026-03-10 23:00', `${today} 00:00`),
    scheduled('Tomorrow block', '2026-03-12 13:00', '2026-03-12 14:00'),
    newTask({ title: 'Due today', due: { kind: 'date', date: today }, now }),
    newTask({ title: 'Due yesterday', due: { kind: 'date', date: '2026-03-10' }, now }),
    newTask({ title: 'Due at noon', due: { kind: 'time', at: at(`${today} 12:00`, zone), timeZone: zone }, now }),
  ]);
  const { db, read } = recordTitles(main.db);
  render(
    <ServicesProvider services={{ db, sync: main.engine }}>
      <TodayTimetable today={today} now={now} zone={zone} />
    </ServicesProvider>,
  );
  await screen.findByLabelText(/^Block, /);
  expect(screen.getByLabelText(/^Standup, /)).toBeTruthy();
  expect(screen.getByLabelText(/^Weekly review, /)).toBeTruthy();
  expect(screen.queryByLabelText(/^(Starts next week|Last month|Night before|Tomorrow block), /)).toBeNull();
  expect(screen.queryByText(/^Due /)).toBeNull();
  expect([...read.tasks]).toEqual(['Block']);
  expect([...read.events].sort()).toEqual(['Standup', 'Weekly review']);
});

it('reads and expands the day again only when its events change, also when Today is opened again', async () => {
  const main = await testPlanner().openWindow('main');
  const now = Date.now();
  await main.save.events([
    newEvent({ title: 'Daily sync', timing: timed('2025-01-06 10:00', '2025-01-06 10:30', zone), recurrence: 'FREQ=DAILY', now }),
  ]);
  await main.save.tasks([scheduled('Block', `${today} 13:00`, `${today} 14:00`)]);
  const { db, read } = recordTitles(main.db);
  const timetable = (
    <ServicesProvider services={{ db, sync: main.engine }}>
      <TodayTimetable today={today} now={now} zone={zone} />
    </ServicesProvider>
  );
  const first = render(timetable);
  await screen.findByLabelText(/^Daily sync, /);
  first.unmount();
  const expanded = vi.mocked(expandEvents).mock.calls.length;
  read.events.clear();
  read.tasks.clear();
  render(timetable);
  await screen.findByLabelText(/^Daily sync, /);
  expect(screen.getByLabelText(/^Block, /)).toBeTruthy();
  expect(vi.mocked(expandEvents).mock.calls.length).toBe(expanded);
  expect([...read.events, ...read.tasks]).toEqual([]);
  await main.save.events([newEvent({ title: 'Lunch', timing: timed(`${today} 12:00`, `${today} 13:00`, zone), now })]);
  await screen.findByLabelText(/^Lunch, /);
  expect(screen.getByLabelText(/^Daily sync, /)).toBeTruthy();
  expect(vi.mocked(expandEvents).mock.calls.length).toBeGreaterThan(expanded);
  expect([...read.events]).toEqual(['Lunch']);
});
