// Writes fixture rows into an account as a second synced device: a Node
// device with its own database and the interface's real sync engine, signed
// into the account by the service's test-only token mint (the service must run
// with QUILLORY_TEST_MINT=1). Each batch goes through the engine's local write
// and its push, exactly as the planner writes; the call returns once the
// service has taken everything.
import { createTestDevice, type TestDevice, type TestWindow } from '../integration/support/device';
import { inBatches, type FixtureWrite } from './fixture';
import { scaled } from '../support/wait';
import { mintAccess } from '../support/mint.mjs';

const mintToken = (origin: string, email: string, deviceId: string) => mintAccess(origin, { email, deviceId, ttlMs: 3_600_000 });

interface SyncedDevice {
  readonly device: TestDevice;
  readonly window: TestWindow;
  /** Resolves once the outbox is empty and the engine idle. */
  idle(timeoutMs?: number): Promise<void>;
  stop(): Promise<void>;
}

/** A Node device signed into the account of `email`, connected and caught up. */
export async function openSyncedDevice(origin: string, email: string, deviceId = `node-${Date.now()}`): Promise<SyncedDevice> {
  const { userId } = await mintToken(origin, email, deviceId);
  const socketOrigin = origin.replace(/^http/, 'ws');
  const device = await createTestDevice({
    deviceId,
    actor: userId,
    url: async (id) => `${socketOrigin}/sync?access_token=${encodeURIComponent((await mintToken(origin, email, id)).accessToken)}`,
  });
  const window = await device.openWindow();
  await window.engine.start();
  const idle = async (timeoutMs = 600_000) => {
    const deadline = Date.now() + scaled(timeoutMs);
    for (;;) {
      await window.engine.settled();
      const waiting = Number((await window.db.query('SELECT count(*) AS n FROM outbox'))[0]!.n);
      if (waiting === 0 && window.engine.status() === 'idle') return;
      if (Date.now() > deadline) throw new Error(`the device did not become idle (${waiting} changes waiting, ${window.engine.status()})`);
      await new Promise<void>((resolve) => {
        const stop = window.engine.onStatus(() => {
          stop();
          resolve();
        });
        setTimeout(() => {
          stop();
          resolve();
        }, 200);
      });
    }
  };
  await idle();
  return { device, window, idle, stop: () => device.stop() };
}

/** Writes the rows through the device's engine, `batchSize` rows per write, and waits until the service has them. */
export async function writeThroughDevice(
  device: SyncedDevice,
  writes: readonly FixtureWrite[],
  options: { batchSize?: number; onBatch?: (index: number, ms: number) => void } = {},
): Promise<void> {
  let index = 0;
  for (const batch of inBatches(writes, options.batchSize ?? 500)) {
    const started = performance.now();
    await device.window.engine.write(batch.map((w) => ({ table: w.table, row: { ...w.row } })));
    options.onBatch?.(index++, performance.now() - started);
  }
  await device.idle();
}
