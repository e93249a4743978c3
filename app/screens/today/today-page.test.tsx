// @vitest-environment jsdom
// The Today page over a real database: the order in which its reads go out.
import { act, render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import type { DatabaseAdapter, SqlValue } from '../../data/adapter';
import { newEvent, newTask } from '../../data/records';
import { recordQueries } from '../../data/testing/recorded-queries';
import { ServicesProvider } from '../../sync/services';
import { addDays } from '../../time/time';
import { timed } from '../../time/testing';
import { waitUntil } from '../../../tests/support/wait';
import { openingSize } from '../rows/row-window';
import { todayTasks } from '../../time/today';
import { plannerForEachTest } from '../testing/planner';
import { TodayPage } from './today-page';

const zone = 'Europe/Berlin';
const today = '2026-03-11';
const testPlanner = plannerForEachTest(zone);

it('sends the list’s first read before the timetable’s, so that its second can follow while the timetable draws', async () => {
  const main = await testPlanner().openWindow('main');
  const now = Date.now();
  await main.save.tasks([newTask({ title: 'Call the plumber', due: { kind: 'date', date: today }, now })]);
  await main.save.events([newEvent({ title: 'Standup', timing: timed(`${today} 09:00`, `${today} 09:15`, zone), now })]);
  const { db, sent } = recordQueries(main.db);
  render(
    <ServicesProvider services={{ db, sync: main.engine }}>
      <TodayPage />
    </ServicesProvider>,
  );
  await screen.findByText('Call the plumber');
  await screen.findByLabelText(/^Standup, /);
  const places = sent.findIndex(({ sql }) => sql.includes(todayTasks));
  const events = sent.findIndex(({ sql }) => / FROM events /.test(sql));
  expect(places).toBeGreaterThanOrEqual(0);
  expect(events).toBeGreaterThan(places);
});

it('leaves the page as drawn while the rest of the list’s window arrives', async () => {
  const main = await testPlanner().openWindow('main');
  const now = Date.now();
  await main.save.tasks(
    Array.from({ length: 2 * openingSize }, (_, i) =>
      newTask({ title: `Overdue ${i}`, due: { kind: 'date', date: addDays(today, -1 - i) }, now }),
    ),
  );
  // The reads of whole tasks by id, with how many each asked for and whether it has answered.
  const wholeReads: { ids: number; answered: boolean }[] = [];
  const db = new Proxy(main.db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params: readonly SqlValue[] = []) => {
        const read = / FROM tasks WHERE id IN /.test(sql) ? { ids: params.length, answered: false } : undefined;
        if (read) wholeReads.push(read);
        const rows = await target.query(sql, params);
        if (read) read.answered = true;
        return rows;
      };
    },
  }) as DatabaseAdapter;
  render(
    <ServicesProvider services={{ db, sync: main.engine }}>
      <TodayPage />
    </ServicesProvider>,
  );
  await screen.findByText('Overdue 0');
  const addRow = screen.getByRole('textbox', { name: 'Add a task for today' });
  const changes: MutationRecord[] = [];
  const watch = new MutationObserver((records) => changes.push(...records));
  watch.observe(addRow, { attributes: true });
  await waitUntil('the rest of the window is read', () => wholeReads[1]?.answered === true);
  await act(async () => {});
  changes.push(...watch.takeRecords());
  watch.disconnect();
  expect(wholeReads[0]!.ids).toBe(openingSize);
  expect(changes.map((change) => change.attributeName)).toEqual([]);
});
