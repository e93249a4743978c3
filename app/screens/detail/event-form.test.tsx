// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, it, vi } from 'vitest';
import { newEvent, type Event } from '../../data/records';
import { RepeatScopeDialogHost } from './repeat-scope';
import { setSelection, uiStore } from '../ui-store';
import { firstRecurrenceId } from '../../time/expand';
import { local, timed } from '../../time/testing';
import { plannerForEachTest } from '../testing/planner';
import { DetailPanel } from './detail-panel';

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

function select(event: Event, recurrenceId = firstRecurrenceId(event.timing)): void {
  act(() => setSelection({ kind: 'event', occurrence: { seriesId: event.id, recurrenceId, event, timing: event.timing } }));
}

it('a save keeps a title that another window changed while the event was open', async () => {
  const main = await testPlanner().openWindow('main');
  const other = await testPlanner().openWindow('note-other');
  const dentist = newEvent({ title: 'Dentist', timing: timed('2026-03-12 09:00', '2026-03-12 10:00', zone), now: Date.now() });
  await main.save.events([dentist]);
  select(dentist);
  main.render(<DetailPanel />);
  const where = await screen.findByRole('textbox', { name: 'Location' });
  await other.save.events([{ ...dentist, title: 'Dentist (Dr. Lee)', updatedAt: Date.now() + 1 }]);
  await waitFor(async () => expect((await testPlanner().events())[0].title).toBe('Dentist (Dr. Lee)'));
  await userEvent.type(where, 'Main St 4');
  await userEvent.clear(screen.getByLabelText('Start time'));
  await userEvent.type(screen.getByLabelText('Start time'), '9:30 AM{Enter}');
  await userEvent.clear(screen.getByLabelText('End time'));
  await userEvent.type(screen.getByLabelText('End time'), '10:30{Enter}');
  await userEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(uiStore.get().selection).toBeUndefined());
  const [stored] = await testPlanner().events();
  expect(stored.title).toBe('Dentist (Dr. Lee)');
  expect(stored.location).toBe('Main St 4');
  expect(stored.timing.kind === 'timed' && local(stored.timing.start, zone)).toBe('2026-03-12 09:30');
});

it('changing the title of one occurrence of a weekly event asks for the scope and keeps the rule', async () => {
  const main = await testPlanner().openWindow('main');
  const gym = newEvent({
    title: 'Gym',
    timing: timed('2026-03-16 07:00', '2026-03-16 08:00', zone),
    recurrence: 'FREQ=WEEKLY;BYDAY=MO',
    now: Date.now(),
  });
  await main.save.events([gym]);
  // The second Monday.
  const second = timed('2026-03-23 07:00', '2026-03-23 08:00', zone);
  act(() =>
    setSelection({ kind: 'event', occurrence: { seriesId: gym.id, recurrenceId: firstRecurrenceId(second), event: gym, timing: second } }),
  );
  main.render(
    <>
      <DetailPanel />
      <RepeatScopeDialogHost />
    </>,
  );
  const title = await screen.findByRole('textbox', { name: 'Title' });
  expect((screen.getByLabelText('Start date') as HTMLInputElement).value).toBe('Mar 23, 2026');
  expect((screen.getByLabelText('Start time') as HTMLInputElement).value).toBe('7 AM');
  expect(screen.getByRole('combobox', { name: 'Repeat' }).textContent).toBe('Every week');
  await userEvent.clear(title);
  await userEvent.type(title, 'Leg day{Enter}');
  await screen.findByRole('dialog', { name: 'Edit repeating event' });
  // Cancel leaves everything as it was, and the panel open with the edits.
  await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect((screen.getByRole('textbox', { name: 'Title' }) as HTMLInputElement).value).toBe('Leg day');
  expect(await testPlanner().events()).toHaveLength(1);
  await userEvent.click(screen.getByRole('button', { name: 'Save' }));
  await screen.findByRole('dialog', { name: 'Edit repeating event' });
  await userEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(uiStore.get().selection).toBeUndefined());
  // Both rows were made at the same faked instant: in the order of their titles.
  const rows = (await testPlanner().events()).sort((a, b) => a.title.localeCompare(b.title));
  expect(rows.map((row) => [row.title, row.recurrence, row.recurrenceId])).toEqual([
    ['Gym', 'FREQ=WEEKLY;BYDAY=MO', undefined],
    ['Leg day', undefined, firstRecurrenceId(second)],
  ]);
});

it('clearing a time of a timed event disables Save and Enter', async () => {
  const main = await testPlanner().openWindow('main');
  const call = newEvent({ title: 'Call', timing: timed('2026-03-12 09:00', '2026-03-12 10:00', zone), now: Date.now() });
  await main.save.events([call]);
  select(call);
  main.render(<DetailPanel />);
  await screen.findByRole('textbox', { name: 'Title' });
  await userEvent.clear(screen.getByLabelText('End time'));
  await userEvent.tab();
  expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  // Why is said beside the field, and the field's controls name it as their description.
  const endTime = screen.getByLabelText('End time');
  expect(endTime.getAttribute('aria-invalid')).toBe('true');
  expect(document.getElementById(endTime.getAttribute('aria-describedby')!)?.textContent).toBe('Choose an end date and time.');
  await userEvent.type(endTime, '8 AM{Enter}');
  expect(document.getElementById(endTime.getAttribute('aria-describedby')!)?.textContent).toBe('Ends must be after Starts.');
  expect(screen.getByLabelText('Start time').hasAttribute('aria-describedby')).toBe(false);
  const write = vi.spyOn(main.engine, 'write');
  fireEvent.keyDown(screen.getByRole('textbox', { name: 'Title' }), { key: 'Enter' });
  expect(write).not.toHaveBeenCalled();
  expect(uiStore.get().selection).toBeDefined();
});
