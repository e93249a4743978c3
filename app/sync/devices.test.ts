// Devices against the real sync service: engines over separate databases,
// talking to the service's own code on a free port, through a proxy that
// delays, drops and cuts connections at random (seeded).
import { afterEach, describe, expect, it } from 'vitest';
import { startSyncService, type TestSyncService } from './testing/service';
import { startChaosProxy, seededRandom, type ChaosProxy } from './testing/proxy';
import { createTestDevice, type TestDevice, type TestWindow } from './testing/device';
import { newTask } from '../data/records';

const account = 'account-1';
let cleanups: (() => Promise<void> | void)[] = [];

afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function setup(options: { devices: number; seed?: number; chaos?: boolean }) {
  const service = await startSyncService();
  cleanups.push(() => service.close());
  let proxy: ChaosProxy | undefined;
  if (options.chaos) {
    proxy = await startChaosProxy({ targetPort: service.port, seed: options.seed ?? 1 });
    cleanups.push(() => proxy!.close());
  }
  const devices: TestDevice[] = [];
  for (let i = 0; i < options.devices; i++) {
    const deviceId = `dev${i + 1}`;
    const device = await createTestDevice({
      deviceId,
      actor: account,
      url: () => service.socketUrl(service.mint(account, deviceId), proxy?.port ?? service.port),
    });
    cleanups.push(() => device.stop());
    devices.push(device);
  }
  return { service, proxy, devices };
}

async function waitFor(check: () => Promise<boolean> | boolean, timeoutMs = 8000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error('timed out waiting');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function snapshot(window: TestWindow) {
  const tasks = await window.db.query('SELECT * FROM tasks ORDER BY id');
  return tasks.map((row) => ({ ...row }));
}

async function outboxSize(window: TestWindow) {
  const rows = await window.db.query('SELECT count(*) AS n FROM outbox');
  return Number(rows[0].n);
}

async function converged(windows: TestWindow[]) {
  for (const w of windows) if ((await outboxSize(w)) > 0) return false;
  const first = JSON.stringify(await snapshot(windows[0]));
  for (const w of windows.slice(1)) if (JSON.stringify(await snapshot(w)) !== first) return false;
  return true;
}

function taskRow(id: string, title: string, now: number) {
  const task = { ...newTask({ areaId: undefined, title, due: undefined, recurrence: undefined, now }), id };
  return task;
}

describe('devices on one account', () => {
  it('two devices converge column by column', async () => {
    const { devices } = await setup({ devices: 2 });
    const [a, b] = await Promise.all(devices.map((d) => d.openWindow()));
    await a.engine.start();
    await b.engine.start();
    const now = Date.now();
    await a.engine.write([{ table: 'tasks', row: { id: 't1', created_at: now, updated_at: now, title: 'from a', sort_key: 'x' } }]);
    await waitFor(async () => (await snapshot(b)).length === 1);
    await a.engine.write([{ table: 'tasks', row: { id: 't1', title: 'a title' } }]);
    await b.engine.write([{ table: 'tasks', row: { id: 't1', sort_key: 'b key' } }]);
    await waitFor(() => converged([a, b]));
    const [row] = await snapshot(b);
    expect(row.title).toBe('a title');
    expect(row.sort_key).toBe('b key');
    void taskRow;
  });
});
