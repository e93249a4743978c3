// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newEvent, newTask } from '../../data/records';
import { newNote } from '../../editor/note-records';
import { newArea } from '../areas/areas';
import { deleteOccurrence, editOccurrence } from '../../time/occurrence-edits';
import { at, timed } from '../../time/testing';
import { msPerDay } from '../../time/time';
import { openTestPlanner, type TestPlanner } from '../testing/planner';
import { TrashPage } from './trash-page';

const zone = 'Europe/Berlin';
const now = at('2026-03-11 12:00', zone);
let planner: TestPlanner;

beforeEach(async () => {
  vi.useFakeTimers({ now, toFake: ['Date'] });
  planner = await openTestPlanner();
});
afterEach(async () => {
  cleanup();
  await planner.close();
  vi.useRealTimers();
});

const rowOf = (title: string) => screen.getByText(title, { selector: '.item-row-title' }).closest('.item-row') as HTMLElement;

describe('TrashPage', () => {
  it('lists what was deleted in the last 30 days, newest first, and restores a series with the rows deleted with it', async () => {
    const main = await planner.openWindow('main');
    const hour = 3_600_000;
    const series = newEvent({
      title: 'Gym',
      timing: timed('2026-03-02 18:00', '2026-03-02 19:00', zone),
      recurrence: 'FREQ=DAILY',
      now: now - 40 * msPerDay,
    });
    /** The exception of one occurrence of the series, with a title of its own. */
    const exception = (recurrenceId: string, title: string, editedAt: number) =>
      editOccurrence({ series, exceptions: [], recurrenceId, scope: 'this', patch: { title }, now: editedAt })[0];
    const moved = exception('2026-03-04T17:00:00Z', 'Gym later', now - 5 * hour);
    const deletedEarlier = { ...exception('2026-03-05T17:00:00Z', 'Old', now - 6 * hour), deletedAt: now - 5 * hour };
    const deleted = deleteOccurrence({
      series,
      exceptions: [moved, deletedEarlier],
      recurrenceId: '2026-03-02T17:00:00Z',
      scope: 'all',
      now: now - 2 * hour,
    });
    const oldTask = { ...newTask({ title: 'Ancient', now: 1 }), deletedAt: now - 30 * msPerDay };
    const note = { ...newNote({ title: '', now: 1 }), deletedAt: now - hour };
    const area = { ...newArea('Home', 'green', 1), deletedAt: now - 29.5 * msPerDay };
    await main.save.events([...deleted, deletedEarlier]);
    await main.save.tasks([oldTask]);
    await main.save.notes([note]);
    await main.save.areas([area]);

    main.render(<TrashPage />);
    const group = await screen.findByText('Deleted');
    expect(group.textContent).toBe('Deleted3');
    const rows = [...document.querySelectorAll('.item-row')].map((row) =>
      [...row.querySelectorAll('.trash-kind, .item-row-title, .item-row-meta')].map((cell) => cell.textContent),
    );
    expect(rows).toEqual([
      ['Note', 'Untitled', '30 days left'],
      ['Event', 'Gym', '30 days left'],
      ['Area', 'Home', '1 days left'],
    ]);

    fireEvent.click(within(rowOf('Gym')).getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(screen.queryByText('Gym')).toBeNull());
    const events = await planner.events();
    const byTitle = Object.fromEntries(events.map((e) => [e.title, e.deletedAt]));
    expect(byTitle).toEqual({ Gym: undefined, 'Gym later': undefined, Old: now - 5 * hour });
  });

  it('says when the trash is empty', async () => {
    const main = await planner.openWindow('main');
    main.render(<TrashPage />);
    await screen.findByText('Trash is empty.');
  });
});
