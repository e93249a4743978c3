// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Event } from '../../data/records';
import { firstRecurrenceId, type Occurrence } from '../../time/expand';
import { occurrenceRowId } from '../../data/ids';
import { event, timed } from '../../time/testing';
import { askRepeatScope, deleteOccurrenceWithScope, RepeatScopeDialogHost, saveOccurrenceEdit, scopeQuestionStore } from './repeat-scope';
import type { SaveApi } from '../../sync/save';
import { toastStore } from '../../ui/toast';
import { openTestPlanner, type TestPlanner } from '../testing/planner';
import { waitUntil } from '../../../tests/support/wait';

const zone = 'Europe/Berlin';

function recordingSave() {
  const events = vi.fn(async (_rows: readonly Event[]) => []);
  return { save: { events } as unknown as SaveApi, events };
}

function occurrenceOf(series: Event, recurrenceId = firstRecurrenceId(series.timing)): Occurrence {
  return { seriesId: series.id, recurrenceId, event: series, timing: series.timing };
}

const isChosen = (name: string) => screen.getByRole('radio', { name }).getAttribute('aria-checked') === 'true';

const weekly = () => event({ title: 'Standup', timing: timed('2024-01-01 09:00', '2024-01-01 09:15', zone), recurrence: 'FREQ=WEEKLY' });

afterEach(() => {
  cleanup();
  act(() => scopeQuestionStore.set({ action: undefined, resolve: undefined, id: undefined }));
});

describe('scope flows', () => {
  it('asks nothing for an event without a rule: an edit patches it, a delete soft-deletes it', async () => {
    const single = event({ title: 'Dentist', timing: timed('2024-01-03 09:00', '2024-01-03 10:00', zone) });
    const { save, events } = recordingSave();
    expect(
      await saveOccurrenceEdit({ events: [single], occurrence: occurrenceOf(single), patch: { title: 'Dentist (moved)' }, save }),
    ).toBe('saved');
    expect(await deleteOccurrenceWithScope({ events: [single], occurrence: occurrenceOf(single), save })).toBe('saved');
    expect(scopeQuestionStore.get().action).toBeUndefined();
    expect(events).toHaveBeenCalledTimes(2);
    expect(events.mock.calls[0]![0].map((row) => row.title)).toEqual(['Dentist (moved)']);
    expect(events.mock.calls[1]![0][0]!.deletedAt).toBeTypeOf('number');
  });

  it('says "missing" without asking when the series row is not among the events', async () => {
    const { save, events } = recordingSave();
    expect(await saveOccurrenceEdit({ events: [], occurrence: occurrenceOf(weekly()), patch: { title: 'x' }, save })).toBe('missing');
    expect(scopeQuestionStore.get().action).toBeUndefined();
    expect(events).not.toHaveBeenCalled();
  });

  it('asks for a repeating event and saves the rows of the chosen scope in one call', async () => {
    const series = weekly();
    const { save, events } = recordingSave();
    render(<RepeatScopeDialogHost />);
    const flow = saveOccurrenceEdit({ events: [series], occurrence: occurrenceOf(series), patch: { title: 'Daily sync' }, save });
    const dialog = await screen.findByRole('dialog', { name: 'Edit repeating event' });
    expect(isChosen('This event')).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'All events' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await flow).toBe('saved');
    expect(dialog.isConnected).toBe(false);
    expect(events).toHaveBeenCalledTimes(1);
    expect(events.mock.calls[0]![0].map((row) => [row.id, row.title])).toEqual([[series.id, 'Daily sync']]);
  });

  it('deletes only the chosen occurrence with "This event", as a cancelled exception row', async () => {
    const series = weekly();
    const { save, events } = recordingSave();
    render(<RepeatScopeDialogHost />);
    const second = occurrenceOf(series, '2024-01-08T08:00:00Z');
    const flow = deleteOccurrenceWithScope({ events: [series], occurrence: second, save });
    await screen.findByRole('dialog', { name: 'Delete repeating event' });
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(await flow).toBe('saved');
    const [row] = events.mock.calls[0]![0];
    expect(row).toMatchObject({ id: occurrenceRowId(series.id, '2024-01-08T08:00:00Z'), seriesId: series.id, status: 'cancelled' });
  });

  it.each([
    ['Cancel', (): void => void fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['Escape', (): void => void fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' })],
  ])('saves nothing and answers "cancelled" on %s', async (_name, dismiss) => {
    const series = weekly();
    const { save, events } = recordingSave();
    render(<RepeatScopeDialogHost />);
    const flow = deleteOccurrenceWithScope({ events: [series], occurrence: occurrenceOf(series), save });
    await screen.findByRole('dialog');
    dismiss();
    expect(await flow).toBe('cancelled');
    expect(events).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('starts every question at "This event", and a new question cancels the one still waiting', async () => {
    render(<RepeatScopeDialogHost />);
    const first = askRepeatScope('edit');
    await screen.findByRole('dialog');
    fireEvent.click(screen.getByRole('radio', { name: 'All events' }));
    let second!: Promise<unknown>;
    act(() => {
      second = askRepeatScope('edit');
    });
    expect(await first).toBeUndefined();
    expect(isChosen('This event')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await second).toBe('this');
  });
});

describe('Undo after deleting an event', () => {
  async function withPlanner(run: (planner: TestPlanner, save: SaveApi) => Promise<void>) {
    const planner = await openTestPlanner();
    try {
      await run(planner, (await planner.openWindow('main')).save);
    } finally {
      await planner.close();
    }
  }
  function undoLastDelete() {
    const toast = toastStore.get().toasts.at(-1);
    expect(toast).toMatchObject({ message: 'Event deleted', actionLabel: 'Undo' });
    toast!.onAction!();
  }

  it('brings back an event without a rule', () =>
    withPlanner(async (planner, save) => {
      const single = event({ title: 'Dentist', timing: timed('2024-01-03 09:00', '2024-01-03 10:00', zone) });
      await save.events([single]);
      const [stored] = await planner.events();
      expect(await deleteOccurrenceWithScope({ events: [stored!], occurrence: occurrenceOf(stored!), save })).toBe('saved');
      expect((await planner.events())[0]?.deletedAt).toBeTypeOf('number');
      undoLastDelete();
      await waitUntil('the event back', async () => (await planner.events())[0]?.deletedAt === undefined, 10_000);
      expect(await planner.events()).toMatchObject([{ id: single.id, title: 'Dentist' }]);
    }));

  it('brings back the one occurrence deleted with "This event", leaving the series as it was', () =>
    withPlanner(async (planner, save) => {
      await save.events([weekly()]);
      const [series] = await planner.events();
      render(<RepeatScopeDialogHost />);
      const flow = deleteOccurrenceWithScope({ events: [series!], occurrence: occurrenceOf(series!, '2024-01-08T08:00:00Z'), save });
      await screen.findByRole('dialog', { name: 'Delete repeating event' });
      fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
      expect(await flow).toBe('saved');
      const exceptionId = occurrenceRowId(series!.id, '2024-01-08T08:00:00Z');
      expect((await planner.events()).find((row) => row.id === exceptionId)).toMatchObject({ status: 'cancelled' });
      expect((await planner.events()).find((row) => row.id === exceptionId)?.deletedAt).toBeUndefined();
      undoLastDelete();
      await waitUntil(
        'the cancelled occurrence gone',
        async () => (await planner.events()).some((row) => row.id === exceptionId && row.deletedAt !== undefined),
        10_000,
      );
      expect((await planner.events()).find((row) => row.id === series!.id)).toEqual(series);
    }));
});
