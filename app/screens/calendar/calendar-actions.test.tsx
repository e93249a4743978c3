// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newEvent, newTask } from '../../data/records';
import { answerRepeatScope, scopeQuestionStore } from '../detail/repeat-scope';
import { uiStore } from '../ui-store';
import { expandEvents } from '../../time/expand';
import { dayRange } from '../../time/ranges';
import { at, local, timed } from '../../time/testing';
import { openTestPlanner, type TestPlanner } from '../testing/planner';
import { createEventAt, dropStart, saveBlockChange } from './calendar-actions';
import { calendarItems } from './calendar-items';
import { MonthGrid } from './month-grid';

const berlin = 'Europe/Berlin';
let planner: TestPlanner;

beforeEach(async () => {
  vi.useFakeTimers({ now: at('2026-03-11 12:00', berlin), toFake: ['Date'] });
  planner = await openTestPlanner();
  uiStore.set({ selection: undefined });
});
afterEach(async () => {
  cleanup();
  answerRepeatScope(undefined);
  await planner.close();
  vi.useRealTimers();
});

async function itemsOf(date: string, zone = berlin) {
  const events = await planner.events();
  const tasks = await planner.tasks();
  return {
    events,
    items: calendarItems({
      occurrences: expandEvents({ events, range: dayRange(date, zone), timeZone: zone }),
      tasks,
      areas: [],
      timeZone: zone,
      includeDueTasks: true,
    }),
  };
}

describe('calendar actions', () => {
  it('creates a "New event" in the viewer’s zone and selects its occurrence', async () => {
    const main = await planner.openWindow('main');
    const event = await createEventAt({ start: at('2026-03-12 09:00', berlin), end: at('2026-03-12 09:45', berlin) }, berlin, main.save);
    const [stored] = await planner.events();
    expect(stored).toMatchObject({ id: event.id, title: 'New event', timing: { kind: 'timed', timeZone: berlin } });
    expect(uiStore.get().selection).toMatchObject({
      kind: 'event',
      occurrence: { seriesId: event.id, recurrenceId: '2026-03-12T08:00:00Z' },
    });
  });

  it('keeps a moved event in the zone it was planned in, and gives a moved task the viewer’s zone', async () => {
    const main = await planner.openWindow('main');
    const tokyo = newEvent({ title: 'Call Tokyo', timing: timed('2026-03-11 18:00', '2026-03-11 19:00', 'Asia/Tokyo'), now: 1 });
    const task = newTask({ title: 'Focus', now: 1 });
    await main.save.events([tokyo]);
    await main.save.tasks([
      { ...task, schedule: { start: at('2026-03-11 08:00', 'UTC'), end: at('2026-03-11 09:00', 'UTC'), timeZone: 'UTC' } },
    ]);
    const { events, items } = await itemsOf('2026-03-11');
    const range = { start: at('2026-03-11 11:00', berlin), end: at('2026-03-11 12:00', berlin) };
    for (const item of items) expect(await saveBlockChange({ item, range, events, timeZone: berlin, save: main.save })).toBe(true);
    const [moved] = await planner.events();
    expect(moved.timing).toEqual({ kind: 'timed', start: range.start, end: range.end, timeZone: 'Asia/Tokyo' });
    const [scheduled] = await planner.tasks();
    expect(scheduled.schedule).toEqual({ start: range.start, end: range.end, timeZone: berlin });
  });

  it('closes the details of an event whose block was moved, and leaves those of another event open', async () => {
    const main = await planner.openWindow('main');
    const drawn = await createEventAt({ start: at('2026-03-11 09:00', berlin), end: at('2026-03-11 10:00', berlin) }, berlin, main.save);
    const other = newEvent({ title: 'Dentist', timing: timed('2026-03-11 16:00', '2026-03-11 17:00', berlin), now: 1 });
    await main.save.events([other]);
    const { events, items } = await itemsOf('2026-03-11');
    const itemOf = (id: string) => items.find((item) => item.selection.kind === 'event' && item.selection.occurrence.seriesId === id)!;
    const later = { start: at('2026-03-11 17:00', berlin), end: at('2026-03-11 18:00', berlin) };
    expect(await saveBlockChange({ item: itemOf(other.id), range: later, events, timeZone: berlin, save: main.save })).toBe(true);
    expect(uiStore.get().selection).toMatchObject({ kind: 'event', occurrence: { seriesId: drawn.id } });
    const stretched = { start: at('2026-03-11 09:00', berlin), end: at('2026-03-11 10:30', berlin) };
    expect(await saveBlockChange({ item: itemOf(drawn.id), range: stretched, events, timeZone: berlin, save: main.save })).toBe(true);
    expect(uiStore.get().selection).toBeUndefined();
  });

  it('asks about a repeating event; a cancelled question saves nothing and answers false', async () => {
    const main = await planner.openWindow('main');
    const gym = newEvent({ title: 'Gym', timing: timed('2026-03-02 18:00', '2026-03-02 19:00', berlin), recurrence: 'FREQ=DAILY', now: 1 });
    await main.save.events([gym]);
    const { events, items } = await itemsOf('2026-03-11');
    const range = { start: at('2026-03-11 19:00', berlin), end: at('2026-03-11 20:00', berlin) };
    const cancelled = saveBlockChange({ item: items[0], range, events, timeZone: berlin, save: main.save });
    await vi.waitFor(() => expect(scopeQuestionStore.get().action).toBe('edit'));
    answerRepeatScope(undefined);
    expect(await cancelled).toBe(false);
    expect(await planner.events()).toHaveLength(1);

    const saved = saveBlockChange({ item: items[0], range, events, timeZone: berlin, save: main.save });
    await vi.waitFor(() => expect(scopeQuestionStore.get().action).toBe('edit'));
    answerRepeatScope('this');
    expect(await saved).toBe(true);
    const exception = (await planner.events()).find((e) => e.seriesId === gym.id);
    expect(exception && exception.timing.kind === 'timed' && local(exception.timing.start, berlin)).toBe('2026-03-11 19:00');
  });

  it('turns a drop 120 px below a column’s top into 02:15', () => {
    expect(local(dropStart({ date: '2026-03-11', offsetY: 120 }, berlin), berlin)).toBe('2026-03-11 02:15');
  });
});

describe('MonthGrid', () => {
  it('shows six weeks, marks days outside the month and today, and counts what does not fit', async () => {
    const events = ['08:00', '09:00', '10:00'].map((time, i) =>
      newEvent({
        title: `Meeting ${i + 1}`,
        timing: timed(`2026-03-11 ${time}`, `2026-03-11 ${time.replace(':00', ':30')}`, berlin),
        now: 1,
      }),
    );
    const holiday = newEvent({ title: 'Holiday', timing: { kind: 'allDay', startDate: '2026-03-11', endDate: '2026-03-12' }, now: 1 });
    const items = calendarItems({
      occurrences: expandEvents({ events: [...events, holiday], range: dayRange('2026-03-11', berlin), timeZone: berlin }),
      tasks: [],
      areas: [],
      timeZone: berlin,
      includeDueTasks: true,
    });
    const onOpen = vi.fn();
    const onPickDate = vi.fn();
    render(<MonthGrid anchor="2026-03-11" items={items} timeZone={berlin} now={Date.now()} onOpen={onOpen} onPickDate={onPickDate} />);
    const cells = document.querySelectorAll('.month-cell');
    expect(cells).toHaveLength(42);
    expect(document.querySelectorAll('.month-cell-outside')).toHaveLength(6 + 5);
    const today = screen.getByRole('button', { name: 'Wed, March 11' });
    expect(today.classList.contains('month-cell-today')).toBe(true);
    const cell = today.closest('.month-cell') as HTMLElement;
    expect([...cell.querySelectorAll('.month-chip')].map((chip) => chip.textContent)).toEqual(['Holiday', 'Meeting 1', 'Meeting 2']);
    expect(cell.querySelector('.month-more')?.textContent).toBe('1 more');
    act(() => (cell.querySelector('.month-chip') as HTMLElement).click());
    act(() => today.click());
    expect(onOpen.mock.calls[0][0].title).toBe('Holiday');
    expect(onPickDate).toHaveBeenCalledWith('2026-03-11');
    // "1 more" opens the day that holds it.
    onPickDate.mockClear();
    act(() => screen.getByRole('button', { name: '1 more on Wed, March 11' }).click());
    expect(onPickDate.mock.calls).toEqual([['2026-03-11']]);
  });
});
