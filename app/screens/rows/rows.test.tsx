// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { newTask } from '../../data/records';
import { toastStore, ToastHost } from '../../ui/toast';
import { at, event, task } from '../../time/testing';
import { plannerForEachTest } from '../testing/planner';
import { AddRow, EventRow, TaskRow } from './rows';
import { toggleTaskDone } from './toggle-task';

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

beforeEach(() => toastStore.set({ toasts: [] }));

async function clickUndo(): Promise<void> {
  const undo = await screen.findByRole('button', { name: 'Undo' });
  fireEvent.click(undo);
}

/** A weekly task ticked in a list and the tick undone: its next instance is stored. */
async function tickWeeklyTaskAndUndo() {
  const main = await testPlanner().openWindow('main');
  const t = newTask({ title: 'Gym', due: { kind: 'date', date: '2026-03-16' }, recurrence: 'FREQ=WEEKLY;BYDAY=MO', now: Date.now() });
  await main.save.tasks([t]);
  render(<ToastHost />);
  await act(() => toggleTaskDone({ task: t, tasks: [t], db: main.db, timeZone: zone, save: main.save }));
  await clickUndo();
  await waitFor(async () => expect((await testPlanner().tasks()).find((x) => x.id === t.id)?.completedAt).toBeUndefined());
  return { main, t };
}

describe('ticking a task', () => {
  it('completes with an Undo notice shown after the save, and Undo reopens it', async () => {
    const main = await testPlanner().openWindow('main');
    const t = newTask({ title: 'Pay rent', due: { kind: 'date', date: '2026-03-11' }, now: Date.now() });
    await main.save.tasks([t]);
    render(<ToastHost />);
    await act(() => toggleTaskDone({ task: t, tasks: [t], db: main.db, timeZone: zone, save: main.save }));
    const [done] = await testPlanner().tasks();
    expect(done.completedAt).toBeTypeOf('number');
    expect(screen.getByText('Task completed')).toBeTruthy();
    await clickUndo();
    await waitFor(async () => expect((await testPlanner().tasks())[0].completedAt).toBeUndefined());
    expect(screen.queryByText('Task completed')).toBeNull();
  });

  it('reopens a completed task without a notice', async () => {
    const main = await testPlanner().openWindow('main');
    const t = { ...newTask({ title: 'Done already', now: Date.now() }), completedAt: Date.now() };
    await main.save.tasks([t]);
    render(<ToastHost />);
    await act(() => toggleTaskDone({ task: t, tasks: [t], db: main.db, timeZone: zone, save: main.save }));
    expect((await testPlanner().tasks())[0].completedAt).toBeUndefined();
    expect(toastStore.get().toasts).toEqual([]);
  });

  it('keeps the next instance of a weekly task after Undo', async () => {
    await tickWeeklyTaskAndUndo();
    // The test database lists rows in no promised order: compare them by due date.
    const all = (await testPlanner().tasks()).map((x) => [x.title, x.due, x.completedAt] as const);
    all.sort((a, b) => JSON.stringify(a[1]).localeCompare(JSON.stringify(b[1])));
    expect(all).toEqual([
      ['Gym', { kind: 'date', date: '2026-03-16' }, undefined],
      ['Gym', { kind: 'date', date: '2026-03-23' }, undefined],
    ]);
  });

  it('ticking again after Undo leaves a next instance alone that the list does not hold', async () => {
    const { main, t } = await tickWeeklyTaskAndUndo();
    const next = (await testPlanner().tasks()).find((x) => x.id !== t.id)!;
    await main.save.tasks([{ ...next, title: 'Gym with Sam', updatedAt: Date.now() }], [next]);
    // The list holds only the rows near the screen: the next instance is not among them.
    await act(() => toggleTaskDone({ task: t, tasks: [t], db: main.db, timeZone: zone, save: main.save }));
    const after = await testPlanner().tasks();
    expect(after.find((x) => x.id === t.id)?.completedAt).toBeTypeOf('number');
    expect(after.filter((x) => x.id !== t.id).map((x) => x.title)).toEqual(['Gym with Sam']);
  });

  it('Undo brings back only the completion: a rename made meanwhile in another window stays', async () => {
    const main = await testPlanner().openWindow('main');
    const other = await testPlanner().openWindow('note-other');
    const t = newTask({ title: 'Draft', now: Date.now() });
    await main.save.tasks([t]);
    render(<ToastHost />);
    await act(() => toggleTaskDone({ task: t, tasks: [t], db: main.db, timeZone: zone, save: main.save }));
    const [completed] = await testPlanner().tasks();
    await other.save.tasks([{ ...completed, title: 'Final draft', updatedAt: Date.now() }]);
    await clickUndo();
    await waitFor(async () => expect((await testPlanner().tasks())[0].completedAt).toBeUndefined());
    expect((await testPlanner().tasks())[0].title).toBe('Final draft');
  });
});

describe('rows', () => {
  it('a task row opens on a click, and its checkbox ticks without opening it', async () => {
    const onOpen = vi.fn();
    const onToggle = vi.fn();
    const t = task({ title: 'Call bank', due: { kind: 'time', at: at('2026-03-10 17:00', zone), timeZone: zone } });
    render(<TaskRow task={t} zone={zone} today="2026-03-11" shouldShowDate isSelected={false} onToggle={onToggle} onOpen={onOpen} />);
    await userEvent.click(screen.getByRole('checkbox', { name: 'Complete Call bank' }));
    expect(onToggle).toHaveBeenCalledWith(t);
    expect(onOpen).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText('Call bank'));
    expect(onOpen).toHaveBeenCalledWith(t);
    expect(screen.getByText('Mar 10 5 PM').className).toBe('item-row-meta item-row-overdue');
  });

  it('an event row opens on a click, and a repeating one is marked by one element, not an icon of its own', async () => {
    const onOpen = vi.fn();
    const timing = { kind: 'timed' as const, start: at('2026-03-11 09:00', zone), end: at('2026-03-11 09:30', zone), timeZone: zone };
    const standup = event({ title: 'Standup', timing, recurrence: 'FREQ=DAILY' });
    const occurrence = { seriesId: standup.id, recurrenceId: String(timing.start), event: standup, timing };
    const { container } = render(<EventRow occurrence={occurrence} color="blue" zone={zone} isSelected={false} onOpen={onOpen} />);
    await userEvent.click(screen.getByText('Standup'));
    expect(onOpen).toHaveBeenCalledWith(occurrence);
    // A year's lists hold hundreds of repeating rows: the mark is drawn by the stylesheet.
    const mark = screen.getByTitle('Repeats');
    expect(mark.childElementCount).toBe(0);
    expect(container.querySelectorAll('svg')).toHaveLength(0);
  });

  it('the add row hands over text as typed, and ignores blank text and Enter during a composition', async () => {
    const onAdd = vi.fn();
    render(<AddRow placeholder="Add a task" onAdd={onAdd} />);
    const field = screen.getByRole('textbox', { name: 'Add a task' }) as HTMLInputElement;
    await userEvent.type(field, '   {Enter}');
    expect(onAdd).not.toHaveBeenCalled();
    expect(field.value).toBe('   ');
    await userEvent.clear(field);
    await userEvent.type(field, ' Dentist friday ');
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    expect(onAdd).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onAdd).toHaveBeenCalledWith(' Dentist friday ');
    expect(field.value).toBe('');
  });
});
