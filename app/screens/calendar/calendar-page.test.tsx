// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { DbRow, SqlValue } from '../../data/adapter';
import { eventToRow, taskToRow } from '../../data/records';
import { recordQueries } from '../../data/testing/recorded-queries';
import { createFakeDatabase, createFakeEngine, FakeServices, type FakeDatabase } from '../../sync/testing/fake-services';
import { at, event, task, timed } from '../../time/testing';
import { waitUntil } from '../../../tests/support/wait';
import { expandEvents } from '../../time/expand';
import { CalendarPage } from './calendar-page';

const berlin = 'Europe/Berlin';

// Counts the expansions of series while expanding them as ever.
vi.mock('../../time/expand', async (original) => {
  const actual = await original<typeof import('../../time/expand')>();
  return { ...actual, expandEvents: vi.fn(actual.expandEvents) };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The database with its task reads held back until `release` is called, and a count of the event reads answered. */
function withTasksHeld(db: FakeDatabase) {
  let release = (): void => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const answered = { events: 0 };
  const gated = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params?: readonly SqlValue[]): Promise<DbRow[]> => {
        if (/\bFROM tasks\b/.test(sql)) await held;
        const rows = await target.query(sql, params);
        if (/\bFROM events\b/.test(sql)) answered.events += 1;
        return rows;
      };
    },
  });
  return { db: gated, answered, release };
}

it('fills the week once its events and tasks are both read, not block by block as each read arrives', async () => {
  vi.useFakeTimers({ now: at('2026-03-11 12:00', berlin), toFake: ['Date'] });
  const db = createFakeDatabase({
    events: [
      eventToRow(event({ title: 'Standup', timing: timed('2026-03-02 09:30', '2026-03-02 09:45', berlin), recurrence: 'FREQ=DAILY' })),
    ],
    tasks: [
      taskToRow(
        task({
          title: 'Focus',
          schedule: { start: at('2026-03-12 14:00', berlin), end: at('2026-03-12 15:00', berlin), timeZone: berlin },
        }),
      ),
    ],
  });
  const gate = withTasksHeld(db);
  const { container } = render(
    <FakeServices db={gate.db} engine={createFakeEngine(db)}>
      <CalendarPage mode="week" date="2026-03-11" />
    </FakeServices>,
  );
  await waitUntil('the events are read', () => gate.answered.events > 0);
  // React finishes what the delivered events asked of it.
  await act(async () => {});
  expect(container.querySelectorAll('.grid-block')).toHaveLength(0);

  gate.release();
  await waitUntil('the week is drawn', () => container.querySelectorAll('.grid-block').length === 8);
  expect(screen.getAllByText('Standup')).toHaveLength(7);
  expect(screen.getByText('Focus')).toBeTruthy();
});

it('opened again on the same week reads no event or task and expands nothing, then reads only the rows a change named and draws the change', async () => {
  vi.useFakeTimers({ now: at('2026-03-11 12:00', berlin), toFake: ['Date'] });
  const standup = event({ title: 'Standup', timing: timed('2026-03-02 09:30', '2026-03-02 09:45', berlin), recurrence: 'FREQ=DAILY' });
  const focus = task({
    title: 'Focus',
    schedule: { start: at('2026-03-12 14:00', berlin), end: at('2026-03-12 15:00', berlin), timeZone: berlin },
  });
  const db = createFakeDatabase({ events: [eventToRow(standup)], tasks: [taskToRow(focus)] });
  // Change notices that name their rows, as the real adapters send them.
  const listeners = new Set<Parameters<FakeDatabase['onChange']>[0]>();
  const naming = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'onChange') return Reflect.get(target, name, receiver) as unknown;
      return (listener: Parameters<FakeDatabase['onChange']>[0]) => {
        listeners.add(listener);
        const stop = target.onChange(listener);
        return () => {
          listeners.delete(listener);
          stop();
        };
      };
    },
  });
  const { db: recordingDb, sent } = recordQueries(naming);
  const recording = recordingDb as FakeDatabase;
  const calendarReads = () => sent.filter(({ sql }) => /\bFROM (events|tasks)\b/.test(sql));
  const openWeek = async (blocks: number) => {
    const view = render(
      <FakeServices db={recording} engine={createFakeEngine(db)}>
        <CalendarPage mode="week" date="2026-03-11" />
      </FakeServices>,
    );
    await waitUntil('the week is drawn', () => view.container.querySelectorAll('.grid-block').length === blocks);
    return view;
  };

  const expansions = () => vi.mocked(expandEvents).mock.calls.length;
  (await openWeek(8)).unmount();
  const firstReads = calendarReads().length;
  const firstExpansions = expansions();
  expect(firstReads).toBe(2);
  (await openWeek(8)).unmount();
  expect([calendarReads().length, expansions()]).toEqual([firstReads, firstExpansions]);

  db.put('events', [eventToRow({ ...standup, title: 'Daily' })], { notify: false });
  for (const listener of listeners) listener(new Set(['events']), new Map([['events', new Set([standup.id])]]));
  await openWeek(8);
  const again = calendarReads().slice(firstReads);
  expect(again.map(({ sql, params }) => [/\bFROM events WHERE id IN \(\?\)/.test(sql), params[0]])).toEqual([[true, standup.id]]);
  expect(screen.getAllByText('Daily')).toHaveLength(7);
  expect(screen.getByText('Focus')).toBeTruthy();
  expect(expansions()).toBeGreaterThan(firstExpansions);
});
