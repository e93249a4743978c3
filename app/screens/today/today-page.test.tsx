// @vitest-environment jsdom
// The Today page over a real database: the order in which its reads go out.
import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { newEvent, newTask } from '../../data/records';
import { recordQueries } from '../../data/testing/recorded-queries';
import { ServicesProvider } from '../../sync/services';
import { timed } from '../../time/testing';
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
