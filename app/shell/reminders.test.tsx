// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter, DbRow, SqlValue } from '../data/adapter';
import { runMigrations } from '../data/schema';
import { openWorkerTestDatabase } from '../data/testing/worker-database';
import { eventToRow, taskToRow, type Event, type Task } from '../data/records';
import { ServicesProvider } from '../sync/services';
import { waitUntil } from '../../tests/support/wait';
import { event, task, timed } from '../time/testing';
import { msPerMinute } from '../time/time';
import { fireDueReminders, handledRemindersKey, loadHandledReminders, reminderPollInterval, useReminderPoller } from './reminders';
import { createFakeDatabase, createFakeEngine } from '../sync/testing/fake-services';
import { installTestHost, removeTestHost, type TestHost } from '../data/testing/test-host';

const zone = 'Europe/Berlin';
const now = Date.UTC(2024, 4, 6, 10, 0);
const dueAt = (at: number, fields: Partial<Task> = {}) =>
  task({ title: 'Call the bank', due: { kind: 'time', at, timeZone: zone }, reminders: [{ kind: 'beforeStart', minutes: 0 }], ...fields });

let host: TestHost;
const shown = () => host.calls.filter((c) => c.command === 'plugin:notification|notify').map((c) => c.args.options);

function desktopMain(answers: Record<string, unknown> = {}): void {
  host = installTestHost('main', {
    'plugin:notification|is_permission_granted': true,
    'plugin:notification|request_permission': 'granted',
    'plugin:notification|notify': null,
    ...answers,
  });
}

beforeEach(() => {
  localStorage.clear();
  desktopMain();
});
afterEach(() => {
  cleanup();
  removeTestHost();
  vi.useRealTimers();
});

describe('handled reminders in storage', () => {
  it.each([
    ['not json', {}],
    ['42', {}],
    ['null', {}],
    ['{"k":"x"}', {}],
    ['{"a":1,"b":"x"}', { a: 1 }],
    ['[5]', { 0: 5 }],
  ])('%s reads as %o', (stored, handled) => {
    localStorage.setItem(handledRemindersKey, stored);
    expect(loadHandledReminders()).toEqual(handled);
  });
});

describe('one poll', () => {
  it('shows a due reminder once, writing it down before showing it', async () => {
    const bank = dueAt(now);
    host.answers.set('plugin:notification|notify', () => {
      expect(Object.keys(loadHandledReminders())).toEqual([`task:${bank.id}::${now}`]);
      return null;
    });
    await fireDueReminders({ events: [], tasks: [bank], now, timeZone: zone });
    await fireDueReminders({ events: [], tasks: [bank], now: now + reminderPollInterval, timeZone: zone });
    expect(shown()).toEqual([{ title: 'Call the bank', body: 'Task due' }]);
  });

  it('shows what fired up to ten minutes ago, nothing older', async () => {
    const nine = dueAt(now - 9 * msPerMinute, { title: 'nine' });
    const eleven = dueAt(now - 11 * msPerMinute, { title: 'eleven' });
    await fireDueReminders({ events: [], tasks: [eleven, nine], now, timeZone: zone });
    expect(shown()).toEqual([{ title: 'nine', body: 'Task due' }]);
  });

  it('titles a series reminder with the series, and an untitled task "Task"', async () => {
    const series = event({
      title: 'Standup',
      timing: timed('2024-05-06 12:00', '2024-05-06 12:15', zone),
      recurrence: 'FREQ=DAILY',
      reminders: [{ kind: 'beforeStart', minutes: 0 }],
    });
    const renamed: Event = {
      ...series,
      id: 'exception',
      title: 'Standup (moved room)',
      seriesId: series.id,
      recurrenceId: '2024-05-06T10:00:00Z',
    };
    await fireDueReminders({ events: [series, renamed], tasks: [dueAt(now, { title: '' })], now, timeZone: zone });
    expect(shown()).toEqual([
      { title: 'Standup', body: 'Event reminder' },
      { title: 'Task', body: 'Task due' },
    ]);
  });

  it('keeps going past a row it cannot compute', async () => {
    const broken = dueAt(now, { title: 'broken', due: { kind: 'time', at: now, timeZone: 'Not/AZone' } });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await fireDueReminders({ events: [], tasks: [broken, dueAt(now, { title: 'fine' })], now, timeZone: zone });
    expect(shown()).toEqual([{ title: 'fine', body: 'Task due' }]);
  });

  it('asks for permission at every new firing while it is refused, shows nothing, and does not retry', async () => {
    desktopMain({ 'plugin:notification|is_permission_granted': false, 'plugin:notification|request_permission': 'denied' });
    const [a, b] = [dueAt(now, { title: 'a' }), dueAt(now, { title: 'b' })];
    await fireDueReminders({ events: [], tasks: [a, b], now, timeZone: zone });
    await fireDueReminders({ events: [], tasks: [a, b], now: now + 1000, timeZone: zone });
    expect(host.commands().filter((c) => c === 'plugin:notification|request_permission')).toHaveLength(2);
    expect(shown()).toEqual([]);
  });

  it('drops handled keys older than three days when it records a new firing, and only then', async () => {
    const old = now - 4 * 24 * 60 * msPerMinute;
    localStorage.setItem(handledRemindersKey, JSON.stringify({ stale: old, recent: now - 1000 }));
    await fireDueReminders({ events: [], tasks: [], now, timeZone: zone });
    expect(Object.keys(loadHandledReminders())).toEqual(['stale', 'recent']);
    const bank = dueAt(now);
    await fireDueReminders({ events: [], tasks: [bank], now, timeZone: zone });
    expect(Object.keys(loadHandledReminders())).toEqual(['recent', `task:${bank.id}::${now}`]);
  });
});

describe('the poller', () => {
  function Poller(): null {
    useReminderPoller();
    return null;
  }
  async function store(db: DatabaseAdapter, table: 'tasks' | 'events', row: Record<string, unknown>): Promise<void> {
    const columns = Object.keys(row);
    await db.exec(
      `INSERT OR REPLACE INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
      columns.map((c) => row[c] as SqlValue),
    );
  }
  /** The poller over a real database holding `tasks`; every statement it runs is kept. */
  async function mount(tasks: readonly Task[], events: readonly Event[] = []) {
    const { db } = await openWorkerTestDatabase();
    await runMigrations(db);
    for (const t of tasks) await store(db, 'tasks', taskToRow(t));
    for (const e of events) await store(db, 'events', eventToRow(e));
    const reads: { sql: string; rows: DbRow[] }[] = [];
    const watched: DatabaseAdapter = {
      ...db,
      query: async (sql, params) => {
        const rows = await db.query(sql, params);
        reads.push({ sql, rows });
        return rows;
      },
    };
    const none = createFakeDatabase();
    render(
      <ServicesProvider services={{ db: watched, sync: createFakeEngine(none) }}>
        <Poller />
      </ServicesProvider>,
    );
    return { db, reads };
  }
  const titles = () => shown().map((o) => (o as { title: string }).title);

  it('polls at once, every 15 s, and at once after a change, surviving a failed notification', async () => {
    vi.useFakeTimers({ now, toFake: ['setInterval', 'clearInterval', 'Date'] });
    let failNext = true;
    host.answers.set('plugin:notification|notify', () => {
      if (failNext) {
        failNext = false;
        throw new Error('notification service gone');
      }
      return null;
    });
    const reported = vi.fn();
    vi.stubGlobal('reportError', reported);
    const { db } = await mount([dueAt(now, { title: 'first' })]);
    await waitUntil('the first poll', () => reported.mock.calls.length === 1);
    await store(db, 'tasks', taskToRow(dueAt(now + 5 * 1000, { title: 'second' })));
    await act(() => vi.advanceTimersByTimeAsync(reminderPollInterval));
    await waitUntil('the second reminder', () => titles().length === 2);
    expect(titles()).toEqual(['first', 'second']);
    expect(reported).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });

  it('reads only rows that can still fire: no done, trashed, long past or reminderless task, no old single event', async () => {
    vi.useFakeTimers({ now, toFake: ['setInterval', 'clearInterval', 'Date'] });
    const day = 24 * 60 * msPerMinute;
    const series = event({
      title: 'Standup',
      timing: timed('2024-05-06 12:00', '2024-05-06 12:15', zone),
      recurrence: 'FREQ=DAILY',
      reminders: [{ kind: 'beforeStart', minutes: 0 }],
    });
    const once = event({ title: 'once', timing: timed('2024-04-02 12:00', '2024-04-02 13:00', zone) });
    const { reads } = await mount(
      [
        dueAt(now, { title: 'due now' }),
        dueAt(now + 30 * day, { title: 'next month' }),
        task({ title: 'due today by date', due: { kind: 'date', date: '2024-05-06' }, reminders: [{ kind: 'beforeStart', minutes: 0 }] }),
        dueAt(now, { title: 'done', completedAt: now - 1000 }),
        dueAt(now, { title: 'trashed', deletedAt: now - 1000 }),
        dueAt(now - 5 * day, { title: 'last week' }),
        task({ title: 'no reminder', due: { kind: 'time', at: now, timeZone: zone } }),
      ],
      [
        series,
        event({
          title: 'old meeting',
          timing: timed('2024-04-01 12:00', '2024-04-01 13:00', zone),
          reminders: [{ kind: 'beforeStart', minutes: 5 }],
        }),
        event({
          title: 'lunch',
          timing: timed('2024-05-06 12:00', '2024-05-06 13:00', zone),
          reminders: [{ kind: 'beforeStart', minutes: 5 }],
        }),
        // Made last month without a reminder, then moved to now with one: the row it replaces is read too.
        once,
        {
          ...once,
          id: 'moved-once',
          title: 'once, moved',
          seriesId: once.id,
          recurrenceId: '2024-04-02T10:00:00Z',
          timing: timed('2024-05-06 12:00', '2024-05-06 13:00', zone),
          reminders: [{ kind: 'beforeStart', minutes: 0 }],
        },
      ],
    );
    await waitUntil('the reminders due now', () => ['due now', 'Standup', 'once'].every((t) => titles().includes(t)));
    const read = (table: string) =>
      reads
        .filter((r) => r.sql.includes(`FROM ${table} WHERE`))
        .flatMap((r) => r.rows.map((row) => row.title))
        .sort();
    expect(read('tasks')).toEqual(['due now', 'due today by date', 'next month']);
    expect(read('events')).toEqual(['Standup', 'lunch', 'once', 'once, moved']);
  });

  it('stops firing a ticked task and fires an edited one at its new time', async () => {
    vi.useFakeTimers({ now, toFake: ['setInterval', 'clearInterval', 'Date'] });
    const later = dueAt(now + 60 * msPerMinute, { title: 'later' });
    const ticked = dueAt(now + 60 * msPerMinute, { title: 'ticked' });
    const { db, reads } = await mount([later, ticked]);
    await store(db, 'tasks', taskToRow({ ...later, due: { kind: 'time', at: now + 2 * msPerMinute, timeZone: zone } }));
    await store(db, 'tasks', taskToRow({ ...ticked, completedAt: now }));
    await waitUntil('the poller has read both changes', () =>
      reads.some((r) => r.sql.includes('FROM tasks WHERE') && r.rows.length === 1 && r.rows[0]!.due_at === now + 2 * msPerMinute),
    );
    // The clock reaches the old time: only the moved one has fired, at its new time.
    for (let poll = 0; poll < 4 * 60 + 1; poll++) await act(() => vi.advanceTimersByTimeAsync(reminderPollInterval));
    await waitUntil('a reminder', () => titles().length > 0);
    expect(titles()).toEqual(['later']);
    expect(Object.keys(loadHandledReminders())).toEqual([`task:${later.id}::${now + 2 * msPerMinute}`]);
  });

  it.each([['quick-add'], ['note-n1'], [undefined]])('never polls in the %s window', async (label) => {
    removeTestHost();
    if (label !== undefined)
      host = installTestHost(label, { 'plugin:notification|notify': null, 'plugin:notification|is_permission_granted': true });
    vi.useFakeTimers({ now, toFake: ['setInterval', 'clearInterval', 'Date'] });
    const { reads } = await mount([dueAt(now)]);
    await act(() => vi.advanceTimersByTimeAsync(reminderPollInterval * 2));
    expect(localStorage.getItem(handledRemindersKey)).toBeNull();
    expect(reads).toEqual([]);
  });
});
