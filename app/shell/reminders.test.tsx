// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { taskToRow, type Event, type Task } from '../data/records';
import { event, task, timed } from '../time/testing';
import { msPerMinute } from '../time/time';
import { fireDueReminders, handledRemindersKey, loadHandledReminders, reminderPollInterval, useReminderPoller } from './reminders';
import { createFakeDatabase, createFakeEngine, FakeServices } from '../sync/testing/fake-services';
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
  function mount(tasks: readonly Task[]) {
    const db = createFakeDatabase({ tasks: tasks.map(taskToRow), events: [] });
    render(
      <FakeServices db={db} engine={createFakeEngine(db)}>
        <Poller />
      </FakeServices>,
    );
    return db;
  }

  it('polls at once, every 15 s, and at once after a change, surviving a failed notification', async () => {
    vi.useFakeTimers({ now });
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
    const db = mount([dueAt(now, { title: 'first' })]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(reported).toHaveBeenCalledTimes(1);
    db.put('tasks', [taskToRow(dueAt(now + 5 * 1000, { title: 'second' }))]);
    await act(() => vi.advanceTimersByTimeAsync(reminderPollInterval));
    expect(shown().map((o) => (o as { title: string }).title)).toEqual(['first', 'second']);
    vi.unstubAllGlobals();
  });

  it.each([['quick-add'], ['note-n1'], [undefined]])('never polls in the %s window', async (label) => {
    removeTestHost();
    if (label !== undefined)
      host = installTestHost(label, { 'plugin:notification|notify': null, 'plugin:notification|is_permission_granted': true });
    vi.useFakeTimers({ now });
    mount([dueAt(now)]);
    await act(() => vi.advanceTimersByTimeAsync(reminderPollInterval * 2));
    expect(localStorage.getItem(handledRemindersKey)).toBeNull();
  });
});
