// @vitest-environment jsdom
// Opening Upcoming: what it reads, and in what order, the first time and again.
import { render, screen, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import type { DatabaseAdapter, DbRow, SqlValue } from '../../data/adapter';
import { newEvent, newTask } from '../../data/records';
import { recordQueries } from '../../data/testing/recorded-queries';
import { ServicesProvider } from '../../sync/services';
import { expandEvents } from '../../time/expand';
import { timed } from '../../time/testing';
import { formatLongDay } from '../format/dates';
import { plannerForEachTest } from '../testing/planner';
import { UpcomingPage } from './upcoming-page';

// Counts the expansions while working them out as ever.
vi.mock('../../time/expand', async (original) => {
  const actual = await original<typeof import('../../time/expand')>();
  return { ...actual, expandEvents: vi.fn(actual.expandEvents) };
});

// Counts the day titles formatted.
vi.mock('../format/dates', async (original) => {
  const actual = await original<typeof import('../format/dates')>();
  return { ...actual, formatLongDay: vi.fn(actual.formatLongDay) };
});

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

/** The window's database with its reads of events held until `release`, and every read asked for. */
function holdingEvents(db: DatabaseAdapter) {
  const asked: string[] = [];
  let release = (): void => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  const held = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params?: readonly SqlValue[]): Promise<DbRow[]> => {
        asked.push(sql);
        if (/ FROM events /.test(sql)) await released;
        return target.query(sql, params);
      };
    },
  });
  return { db: held, asked, release };
}

it('reads the tasks’ places while the events are still being read, and only once', async () => {
  const main = await testPlanner().openWindow('main');
  await main.save.tasks([newTask({ title: 'Rent', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() })]);
  await main.save.events([newEvent({ title: 'Lunch', timing: timed('2026-03-12 12:00', '2026-03-12 13:00', zone), now: Date.now() })]);
  const { db, asked, release } = holdingEvents(main.db);
  const placeReads = () => asked.filter((sql) => /^SELECT rowid, id, created_at, due_date\b/.test(sql));

  const view = main.render(
    <ServicesProvider services={{ db, sync: main.engine }}>
      <UpcomingPage />
    </ServicesProvider>,
  );
  await waitFor(() => expect(placeReads()).toHaveLength(1));
  release();
  await screen.findByText('Rent');
  await screen.findByText('Lunch');
  expect(placeReads()).toHaveLength(1);
  view.unmount();
});

it('reads the places again when a task was written while the events were being read', async () => {
  const main = await testPlanner().openWindow('main');
  await main.save.tasks([newTask({ title: 'Rent', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() })]);
  const { db, asked, release } = holdingEvents(main.db);
  const view = main.render(
    <ServicesProvider services={{ db, sync: main.engine }}>
      <UpcomingPage />
    </ServicesProvider>,
  );
  await waitFor(() => expect(asked.some((sql) => /^SELECT rowid, id, created_at, due_date\b/.test(sql))).toBe(true));
  await main.save.tasks([newTask({ title: 'Taxes', due: { kind: 'date', date: '2026-03-13' }, now: Date.now() })]);
  release();
  await screen.findByText('Taxes');
  expect(screen.getByText('Rent')).toBeTruthy();
  view.unmount();
});

it('opened again with no event changed works out no occurrence and formats no day title again, and shows an event changed while it was closed', async () => {
  const main = await testPlanner().openWindow('main');
  const standup = newEvent({
    title: 'Standup',
    timing: timed('2026-03-02 09:30', '2026-03-02 09:45', zone),
    recurrence: 'FREQ=WEEKLY',
    now: Date.now(),
  });
  await main.save.events([
    standup,
    newEvent({ title: 'Lunch', timing: timed('2026-03-12 12:00', '2026-03-12 13:00', zone), now: Date.now() }),
  ]);
  const opened = async (title: string) => {
    const view = main.render(<UpcomingPage />);
    await screen.findByText(title);
    await screen.findByText('Lunch');
    return view;
  };
  (await opened('Standup')).unmount();

  vi.mocked(expandEvents).mockClear();
  vi.mocked(formatLongDay).mockClear();
  (await opened('Standup')).unmount();
  expect(expandEvents).not.toHaveBeenCalled();
  expect(formatLongDay).not.toHaveBeenCalled();

  await main.save.events([{ ...standup, title: 'Weekly sync', updatedAt: standup.updatedAt + 1 }]);
  const view = await opened('Weekly sync');
  expect(screen.queryByText('Standup')).toBeNull();
  expect(expandEvents).toHaveBeenCalled();
  view.unmount();
});

it('opened again reads only the tasks and events changed while it was closed, and everything after another window’s change', async () => {
  const planner = testPlanner();
  const main = await planner.openWindow('main');
  const rent = newTask({ title: 'Rent', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() });
  const lunch = newEvent({ title: 'Lunch', timing: timed('2026-03-12 12:00', '2026-03-12 13:00', zone), now: Date.now() });
  await main.save.tasks([rent, newTask({ title: 'Taxes', due: { kind: 'date', date: '2026-03-13' }, now: Date.now() })]);
  await main.save.events([
    lunch,
    newEvent({ title: 'Dinner', timing: timed('2026-03-13 19:00', '2026-03-13 20:00', zone), now: Date.now() }),
  ]);
  const { db, sent } = recordQueries(main.db);
  const listReads = () => sent.filter((q) => / FROM (tasks|events) /.test(q.sql));
  const opened = async (...titles: string[]) => {
    sent.length = 0;
    const view = render(
      <ServicesProvider services={{ db, sync: main.engine }}>
        <UpcomingPage />
      </ServicesProvider>,
    );
    for (const title of titles) await screen.findByText(title);
    return view;
  };
  (await opened('Rent', 'Taxes', 'Lunch', 'Dinner')).unmount();

  (await opened('Rent', 'Taxes', 'Lunch', 'Dinner')).unmount();
  expect(listReads()).toEqual([]);

  await main.save.tasks([{ ...rent, title: 'Rent paid', updatedAt: rent.updatedAt + 1 }]);
  await main.save.events([{ ...lunch, title: 'Brunch', updatedAt: lunch.updatedAt + 1 }]);
  (await opened('Rent paid', 'Taxes', 'Brunch', 'Dinner')).unmount();
  expect(listReads().length).toBeGreaterThan(0);
  for (const read of listReads()) {
    expect(read.sql).toMatch(/ WHERE id IN \(\?\)/);
    expect([rent.id, lunch.id]).toContain(read.params[0]);
  }

  const other = await planner.openWindow('other');
  await other.save.tasks([newTask({ title: 'Call the bank', due: { kind: 'date', date: '2026-03-14' }, now: Date.now() })]);
  const view = await opened('Call the bank', 'Rent paid', 'Brunch');
  expect(listReads().some((q) => /^SELECT rowid, id, created_at, due_date\b/.test(q.sql) && !/ id IN /.test(q.sql))).toBe(true);
  view.unmount();
});
