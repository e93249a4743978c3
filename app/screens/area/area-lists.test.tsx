// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { DbRow, SqlValue } from '../../data/adapter';
import { areaToRow, eventToRow, noteToRow, taskToRow } from '../../data/records';
import { createFakeDatabase, createFakeEngine, FakeServices, type FakeDatabase } from '../../sync/testing/fake-services';
import { at, event, task, timed } from '../../time/testing';
import { waitUntil } from '../../../tests/support/wait';
import { AreaPage } from './area-page';

const berlin = 'Europe/Berlin';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The database with its note reads held back until `release` is called, and a count of the task and event reads answered. */
function withNotesHeld(db: FakeDatabase) {
  let release = (): void => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const answered = { tasks: 0, events: 0 };
  const gated = new Proxy(db, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params?: readonly SqlValue[]): Promise<DbRow[]> => {
        if (/\bFROM notes\b/.test(sql)) await held;
        const rows = await target.query(sql, params);
        if (/\bFROM tasks\b/.test(sql)) answered.tasks += 1;
        if (/\bFROM events\b/.test(sql)) answered.events += 1;
        return rows;
      };
    },
  });
  return { db: gated, answered, release };
}

it('draws its lists once the events, tasks and notes are all read, never a group as empty while its read is under way', async () => {
  vi.useFakeTimers({ now: at('2026-03-11 12:00', berlin), toFake: ['Date'] });
  const area = { id: 'work', createdAt: 1, updatedAt: 1, source: 'local', name: 'Work', color: 'gray', sortKey: '1' };
  const db = createFakeDatabase({
    areas: [areaToRow(area)],
    events: [eventToRow(event({ title: 'Review', areaId: 'work', timing: timed('2026-03-12 09:30', '2026-03-12 10:00', berlin) }))],
    tasks: [taskToRow(task({ title: 'Write the plan', areaId: 'work' }))],
    notes: [noteToRow({ id: 'n1', createdAt: 1, updatedAt: 1, source: 'local', areaId: 'work', title: 'Minutes', isPinned: false })],
  });
  const gate = withNotesHeld(db);
  const { container } = render(
    <FakeServices db={gate.db} engine={createFakeEngine(db)}>
      <AreaPage areaId="work" />
    </FakeServices>,
  );
  await screen.findByRole('heading', { name: 'Work' });
  await waitUntil('the tasks and the events are read', () => gate.answered.tasks > 0 && gate.answered.events > 0);
  // React finishes what the delivered reads asked of it.
  await act(async () => {});
  expect(container.querySelector('.page-column')).toBeNull();

  gate.release();
  await screen.findByText('Minutes');
  expect(screen.getByText('Review')).toBeTruthy();
  expect(screen.getByText('Write the plan')).toBeTruthy();
  expect(screen.queryByText('No upcoming events.')).toBeNull();
});
