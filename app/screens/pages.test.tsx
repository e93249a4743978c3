// @vitest-environment jsdom
// The list pages over a real database: what they show and what their add rows make.
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, it } from 'vitest';
import { newEvent, newTask } from '../data/records';
import { newArea } from './areas/areas';
import { at, task, timed } from '../time/testing';
import { AreaPage } from './area/area-page';
import { TasksPage } from './tasks/tasks-page';
import { plannerForEachTest } from './testing/planner';
import { TodayPage } from './today/today-page';
import { UpcomingPage } from './upcoming/upcoming-page';

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

it('Today adds the typed text as it stands, due today, and says when nothing else is left', async () => {
  const main = await testPlanner().openWindow('main');
  await main.save.events([newEvent({ title: 'Standup', timing: timed('2026-03-11 09:00', '2026-03-11 09:15', zone), now: Date.now() })]);
  main.render(<TodayPage />);
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('TodayWed, March 11');
  await screen.findByText('Nothing else for today.');
  await userEvent.type(screen.getByRole('textbox', { name: 'Add a task for today' }), 'Dentist friday{Enter}');
  const group = (await screen.findByText('Dentist friday')).closest('section') as HTMLElement;
  expect(within(group).getByRole('heading').textContent).toBe('Today1');
  expect((await testPlanner().tasks()).map((t) => [t.title, t.due])).toEqual([['Dentist friday', { kind: 'date', date: '2026-03-11' }]]);
  expect(screen.queryByText('Nothing else for today.')).toBeNull();
});

it('Upcoming titles today and tomorrow, and says when nothing is scheduled', async () => {
  const main = await testPlanner().openWindow('main');
  const view = main.render(<UpcomingPage />);
  await screen.findByText('Nothing scheduled in the next 90 days.');
  await main.save.tasks([
    newTask({ title: 'Rent', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() }),
    newTask({ title: 'Plan', due: { kind: 'date', date: '2026-03-11' }, now: Date.now() }),
    newTask({ title: 'Taxes', due: { kind: 'date', date: '2026-04-30' }, now: Date.now() }),
  ]);
  await waitFor(() =>
    expect([...view.container.querySelectorAll('.list-group-title')].map((h) => h.textContent)).toEqual([
      'Today · Wed, March 11',
      'Tomorrow · Thu, March 12',
      'Thu, April 30',
    ]),
  );
  // A day reads in the order of its hours, and a task with a time shows it where events show theirs.
  await main.save.events([newEvent({ title: 'Lunch', timing: timed('2026-03-12 12:00', '2026-03-12 13:00', zone), now: Date.now() })]);
  await main.save.tasks([
    {
      ...newTask({ title: 'Prepare', now: Date.now() }),
      schedule: { start: at('2026-03-12 11:00', zone), end: at('2026-03-12 11:30', zone), timeZone: zone },
    },
  ]);
  const tomorrow = () => (screen.getByText('Tomorrow · Thu, March 12').closest('section') as HTMLElement).querySelectorAll('.item-row');
  await waitFor(() => expect(tomorrow()).toHaveLength(3));
  expect([...tomorrow()].map((row) => row.querySelector('.item-row-time')?.textContent ?? '-')).toEqual(['11 AM', '12 PM', '']);
  expect([...tomorrow()].map((row) => row.querySelector('.item-row-title')?.textContent)).toEqual(['Prepare', 'Lunch', 'Rent']);
});

it('Tasks reads its add row as a task, files it by area, and switches to the done tasks', async () => {
  const main = await testPlanner().openWindow('main');
  const work = newArea('Work', 'purple', Date.now());
  await main.save.areas([work]);
  main.render(<TasksPage />);
  await screen.findByText('No open tasks.');
  // The empty list says what to do next, and its action takes the user there.
  await userEvent.click(screen.getByRole('button', { name: 'Add a task' }));
  expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Add a task' }));
  await userEvent.type(screen.getByRole('textbox', { name: 'Add a task' }), 'Call bank tomorrow #work{Enter}');
  const row = await screen.findByText('Call bank');
  expect(within(row.closest('section') as HTMLElement).getByRole('heading').textContent).toBe('Work1');
  expect(row.parentElement?.querySelector('.item-row-meta')?.textContent).toBe('Mar 12');
  expect((await testPlanner().tasks())[0]).toMatchObject({ areaId: work.id, due: { kind: 'date', date: '2026-03-12' } });
  await userEvent.click(screen.getByRole('radio', { name: 'Done' }));
  expect(await screen.findByText('No completed tasks.')).toBeTruthy();
  expect(screen.queryByRole('textbox', { name: 'Add a task' })).toBeNull();
});

it('Tasks shows another window’s new task, rename and completion as they are written', async () => {
  const main = await testPlanner().openWindow('main');
  const other = await testPlanner().openWindow('quick-add');
  const write = task({ title: 'Buy stamps' });
  await other.save.tasks([write]);
  main.render(<TasksPage />);
  await screen.findByText('Buy stamps');
  await other.save.tasks([task({ title: 'Post letter' }), { ...write, title: 'Buy more stamps', updatedAt: 2 }]);
  await screen.findByText('Buy more stamps');
  expect(screen.getByText('Post letter')).toBeTruthy();
  expect(screen.queryByText('Buy stamps')).toBeNull();
  await other.save.tasks([{ ...write, title: 'Buy more stamps', completedAt: 3, updatedAt: 3 }]);
  await waitFor(() => expect(screen.queryByText('Buy more stamps')).toBeNull());
  await userEvent.click(screen.getByRole('radio', { name: 'Done' }));
  await screen.findByText('Buy more stamps');
  expect(screen.queryByText('Post letter')).toBeNull();
});

it('an area page adds tasks to its area unless they name another, and deleting it goes to Today', async () => {
  const main = await testPlanner().openWindow('main');
  const home = newArea('Home', 'green', Date.now());
  const work = newArea('Work', 'blue', Date.now() + 1);
  await main.save.areas([home, work]);
  main.render(<AreaPage areaId={home.id} />);
  const add = await screen.findByRole('textbox', { name: 'Add a task' });
  expect(screen.getByText('No upcoming events.')).toBeTruthy();
  expect(screen.getByText('No notes in this area.')).toBeTruthy();
  await userEvent.type(add, 'Fix sink{Enter}');
  await userEvent.type(add, 'Report #work{Enter}');
  await userEvent.type(add, 'Call #nowhere{Enter}');
  await waitFor(async () => expect(await testPlanner().tasks()).toHaveLength(3));
  expect(
    (await testPlanner().tasks()).map((t) => [t.title, t.areaId === home.id ? 'home' : t.areaId === work.id ? 'work' : t.areaId]),
  ).toEqual([
    ['Fix sink', 'home'],
    ['Report', 'work'],
    ['Call', 'home'],
  ]);
  await userEvent.click(screen.getByRole('button', { name: 'Area actions' }));
  await userEvent.click(await screen.findByRole('menuitem', { name: 'Delete area' }));
  // It asks first, saying what is filed under the area; Cancel keeps it.
  const question = await screen.findByRole('dialog', { name: 'Delete the area \u201cHome\u201d?' });
  expect(question.textContent).toContain('2 tasks are filed under it; they stay in the planner, under no area.');
  await userEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
  expect((await testPlanner().areas()).find((a) => a.id === home.id)?.deletedAt).toBeUndefined();
  await userEvent.click(screen.getByRole('button', { name: 'Area actions' }));
  await userEvent.click(await screen.findByRole('menuitem', { name: 'Delete area' }));
  await userEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Delete area' }));
  await waitFor(() => expect(window.location.pathname).toBe('/today'));
  expect(await screen.findByText('This area does not exist.')).toBeTruthy();
  expect((await testPlanner().areas()).find((a) => a.id === home.id)?.deletedAt).toBeTypeOf('number');
  expect((await testPlanner().tasks()).filter((t) => t.areaId === home.id)).toHaveLength(2);
});
