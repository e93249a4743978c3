// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, it, vi } from 'vitest';
import { newTask } from '../../data/records';
import { newArea } from '../areas/areas';
import { setSelection, uiStore } from '../ui-store';
import { createFromQuickAdd } from '../new-items/create';
import { parseQuickAdd } from '../new-items/parse';
import { plannerForEachTest } from '../testing/planner';
import { DetailPanel } from './detail-panel';
import { TaskForm } from './task-form';
import { toastStore } from '../../ui/toast';
import { local } from '../../time/testing';

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

it('renaming a task made by "Water plants every day" keeps its repetition', async () => {
  const main = await testPlanner().openWindow('main');
  const parsed = parseQuickAdd({ text: 'Water plants every day', now: Date.now(), timeZone: zone });
  const created = await createFromQuickAdd({ parsed, areas: [], now: Date.now(), save: main.save });
  act(() => setSelection(created.kind === 'task' ? created.selection : undefined));
  main.render(<DetailPanel />);
  const title = await screen.findByRole('textbox', { name: 'Title' });
  expect(screen.getByRole('combobox', { name: 'Repeat' }).textContent).toBe('Every day');
  await userEvent.clear(title);
  await userEvent.type(title, 'Water the plants');
  await userEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(uiStore.get().selection).toBeUndefined());
  const [stored] = await testPlanner().tasks();
  expect(stored).toMatchObject({ title: 'Water the plants', recurrence: 'FREQ=DAILY' });
  expect(stored.due).toBeUndefined();
});

it('a save keeps a title that another window changed after the form was opened', async () => {
  const main = await testPlanner().openWindow('main');
  const other = await testPlanner().openWindow('note-other');
  const home = newArea('Home', 'green', Date.now());
  await main.save.areas([home]);
  const opened = newTask({ title: 'Draft', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() });
  await main.save.tasks([opened]);
  // The form holds the task as it was opened; meanwhile another window renames it.
  main.render(<TaskForm task={opened} areas={[home]} zone={zone} />);
  await other.save.tasks([{ ...opened, title: 'Final draft', updatedAt: Date.now() + 1 }]);
  await userEvent.click(screen.getByRole('combobox', { name: 'Area' }));
  await userEvent.click(await screen.findByRole('option', { name: 'Home' }));
  const title = screen.getByRole('textbox', { name: 'Title' });
  // Enter that ends an input-method composition saves nothing (a save would
  // reach the engine at once, before its first wait).
  const write = vi.spyOn(main.engine, 'write');
  fireEvent.keyDown(title, { key: 'Enter', isComposing: true });
  expect(write).not.toHaveBeenCalled();
  fireEvent.keyDown(title, { key: 'Enter' });
  expect(write).toHaveBeenCalledTimes(1);
  await waitFor(async () => expect((await testPlanner().tasks())[0].areaId).toBe(home.id));
  expect((await testPlanner().tasks())[0]).toMatchObject({ title: 'Final draft', due: { kind: 'date', date: '2026-03-12' } });
});

it('closing the panel discards the edits and saves nothing', async () => {
  const main = await testPlanner().openWindow('main');
  const t = newTask({ title: 'Call bank', now: Date.now() });
  await main.save.tasks([t]);
  act(() => setSelection({ kind: 'task', taskId: t.id }));
  main.render(<DetailPanel />);
  const title = await screen.findByRole('textbox', { name: 'Title' });
  await userEvent.type(title, ' now');
  await userEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(screen.queryByRole('complementary', { name: 'Details' })).toBeNull();
  expect((await testPlanner().tasks())[0].title).toBe('Call bank');
  expect((await testPlanner().tasks())[0].updatedAt).toBe(t.updatedAt);
});

it('a delete says so and offers Undo, which brings the task back with what changed meanwhile', async () => {
  const main = await testPlanner().openWindow('main');
  const other = await testPlanner().openWindow('note-other');
  const t = newTask({ title: 'Call bank', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() });
  await main.save.tasks([t]);
  main.render(<TaskForm task={t} areas={[]} zone={zone} />);
  await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(toastStore.get().toasts.at(-1)).toMatchObject({ message: 'Task deleted', actionLabel: 'Undo' }));
  expect((await testPlanner().tasks())[0]?.deletedAt).toBeDefined();
  const [deleted] = await testPlanner().tasks();
  await other.save.tasks([{ ...deleted!, title: 'Call the bank', updatedAt: Date.now() + 1 }]);
  act(() => toastStore.get().toasts.at(-1)!.onAction!());
  await waitFor(async () => expect((await testPlanner().tasks())[0]?.deletedAt).toBeUndefined());
  expect((await testPlanner().tasks())[0]).toMatchObject({ title: 'Call the bank', due: { kind: 'date', date: '2026-03-12' } });
});

it("dates and times are typed or picked in the planner's formats; text that is no date holds the save back and says why", async () => {
  const main = await testPlanner().openWindow('main');
  const t = newTask({ title: 'Pay rent', due: { kind: 'date', date: '2026-03-12' }, now: Date.now() });
  await main.save.tasks([t]);
  main.render(<TaskForm task={t} areas={[]} zone={zone} />);
  const dueDate = screen.getByRole<HTMLInputElement>('textbox', { name: 'Due date' });
  expect(dueDate.value).toBe('Mar 12, 2026');
  const save = screen.getByRole<HTMLButtonElement>('button', { name: 'Save' });

  await userEvent.clear(dueDate);
  await userEvent.type(dueDate, 'tomorow{Enter}');
  expect(save.disabled).toBe(true);
  expect(dueDate.getAttribute('aria-invalid')).toBe('true');
  expect(document.getElementById(dueDate.getAttribute('aria-describedby')!)?.textContent).toBe('Not a date: tomorow');

  // The month opens on the field's date (or today), focus on that day; arrows move, Enter picks.
  await userEvent.click(screen.getByRole('button', { name: 'Choose due date' }));
  await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toMatch(/^\w+ \d+, \d{4}$/));
  await userEvent.click(screen.getByRole('button', { name: 'Choose due date' }));
  // The field reads what quick add reads: today is Wednesday 2026-03-11.
  for (const [typed, shown] of [
    ['tomorrow', 'Mar 12, 2026'],
    ['next fri', 'Mar 13, 2026'],
    ['in 3 days', 'Mar 14, 2026'],
    ['12/20', 'Dec 20, 2026'],
  ]) {
    await userEvent.clear(dueDate);
    await userEvent.type(dueDate, `${typed}{Enter}`);
    expect(dueDate.value, typed).toBe(shown);
  }
  await userEvent.clear(dueDate);
  await userEvent.type(dueDate, '12 March{Enter}');
  expect(dueDate.value).toBe('Mar 12, 2026');
  expect(save.disabled).toBe(false);
  await userEvent.click(screen.getByRole('button', { name: 'Choose due date' }));
  await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('March 12, 2026'));
  await userEvent.keyboard('{ArrowDown}{ArrowRight}{PageDown}{Enter}');
  expect(dueDate.value).toBe('Apr 20, 2026');
  expect(dueDate.hasAttribute('aria-invalid')).toBe(false);

  const dueTime = screen.getByRole<HTMLInputElement>('textbox', { name: 'Due time' });
  await userEvent.type(dueTime, '9.30pm');
  await userEvent.tab();
  expect(dueTime.value).toBe('9:30 PM');
  await userEvent.click(save);
  await waitFor(async () => expect((await testPlanner().tasks())[0].due?.kind).toBe('time'));
  const [saved] = await testPlanner().tasks();
  expect(saved.due?.kind === 'time' && local(saved.due.at, zone)).toBe('2026-04-20 21:30');
});
