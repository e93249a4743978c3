// Two devices complete the same instance of a repeating task before either
// hears of the other's completion, through the real sync service. Their
// zones and clocks disagree about "today", so they may compute different
// dates for the next instance: the chain must still go on with one open
// instance on both devices.
import { afterEach, describe, expect, it } from 'vitest';
import { startSyncService } from '../support/sync-service';
import { createTestDevice, type TestWindow } from '../support/device';
import { taskFromRow, type Task } from '../../../app/data/records';
import { createSaveApi } from '../../../app/sync/save';
import { completeTask } from '../../../app/time/repeating-tasks';
import { addDays, todayInZone } from '../../../app/time/time';
import { waitTimeoutMs } from '../../support/wait';

const account = 'account-1';
const day = 86_400_000;
let cleanups: (() => Promise<void> | void)[] = [];

afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function waitFor(check: () => Promise<boolean>, timeoutMs = waitTimeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('timed out waiting');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function tasksOf(window: TestWindow): Promise<Task[]> {
  const rows = await window.db.query('SELECT * FROM tasks ORDER BY id');
  return rows.map((row) => taskFromRow(row)).filter((task): task is Task => task !== undefined);
}

async function settled(windows: TestWindow[]): Promise<boolean> {
  for (const window of windows) {
    const [{ n }] = await window.db.query('SELECT count(*) AS n FROM outbox');
    if (Number(n) > 0) return false;
  }
  const [first, ...others] = await Promise.all(windows.map(tasksOf));
  return others.every((rows) => JSON.stringify(rows) === JSON.stringify(first));
}

interface Completer {
  zone: string;
  /** How far the device's clock is off, in ms. */
  clockOffset: number;
}

// Kiritimati (UTC+14) and Pago Pago (UTC-11) never share a date.
const cases: [string, Completer, Completer, number, 'due' | 'completion'][] = [
  [
    'opposite zones, due yesterday',
    { zone: 'Pacific/Kiritimati', clockOffset: 0 },
    { zone: 'Pacific/Pago_Pago', clockOffset: 0 },
    -1,
    'due',
  ],
  ['opposite zones, overdue', { zone: 'Pacific/Kiritimati', clockOffset: 0 }, { zone: 'Pacific/Pago_Pago', clockOffset: 0 }, -5, 'due'],
  [
    'opposite zones, from completion',
    { zone: 'Pacific/Kiritimati', clockOffset: 0 },
    { zone: 'Pacific/Pago_Pago', clockOffset: 0 },
    2,
    'completion',
  ],
  [
    'a clock a month slow, overdue',
    { zone: 'Europe/Berlin', clockOffset: 0 },
    { zone: 'Europe/Berlin', clockOffset: -31 * day },
    -2,
    'due',
  ],
  [
    'a clock a month slow, from completion',
    { zone: 'Europe/Berlin', clockOffset: -31 * day },
    { zone: 'Europe/Berlin', clockOffset: 0 },
    0,
    'completion',
  ],
  [
    'a clock a day fast in another zone',
    { zone: 'UTC', clockOffset: day },
    { zone: 'America/Los_Angeles', clockOffset: 0 },
    3,
    'completion',
  ],
];

describe('completing one instance of a repeating task on two devices', () => {
  it.each(cases)('%s: one next instance', async (_name, first, second, dueInDays, repeatFrom) => {
    const service = await startSyncService();
    cleanups.push(() => service.close());
    const completers = [first, second];
    const windows: TestWindow[] = [];
    for (const [i, completer] of completers.entries()) {
      const device = await createTestDevice({
        deviceId: `dev${i + 1}`,
        actor: account,
        url: (deviceId) => service.socketUrl(service.mint(account, deviceId)),
        now: () => Date.now() + completer.clockOffset,
      });
      cleanups.push(() => device.stop());
      const window = await device.openWindow();
      await window.engine.start();
      windows.push(window);
    }

    const now = Date.now();
    const chain: Task = {
      id: '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b',
      createdAt: now,
      updatedAt: now,
      source: 'local',
      title: 'Water plants',
      recurrence: 'FREQ=DAILY',
      repeatFrom,
      due: { kind: 'date', date: addDays(todayInZone(now, 'UTC'), dueInDays) },
      sortKey: '000000000000001',
      reminders: [],
    };
    await createSaveApi(windows[0].engine).tasks([chain]);
    await waitFor(async () => (await tasksOf(windows[1])).length === 1);

    // Both read the open instance first, so neither sees the other's completion.
    const seen = await Promise.all(windows.map(tasksOf));
    await Promise.all(
      windows.map((window, i) => {
        const deviceNow = Date.now() + completers[i].clockOffset;
        const rows = completeTask({ task: seen[i][0], now: deviceNow, timeZone: completers[i].zone, tasks: seen[i] });
        expect(rows).toHaveLength(2);
        return createSaveApi(window.engine).tasks(rows);
      }),
    );

    await waitFor(() => settled(windows));
    for (const window of windows) {
      const open = (await tasksOf(window)).filter((task) => task.completedAt === undefined && task.deletedAt === undefined);
      expect(open).toHaveLength(1);
      expect(open[0].seriesId).toBe(chain.id);
    }
  });
});
