// Another device of a test account, in Node, talking to the local service
// (run with QUILLORY_TEST_MINT=1): tokens are minted for it without a sign-in.
import { createTestDevice, type TestWindow } from '../integration/support/device';
import { mintAccess } from '../support/mint.mjs';

const mint = (origin: string, email: string, deviceId: string) => mintAccess(origin, { email, deviceId, ttlMs: 10 * 60_000 });

/** A started window of a new device of the account; `stop` ends the device. */
export async function startAccountDevice(input: {
  origin: string;
  email: string;
  deviceId: string;
  now?: () => number;
}): Promise<{ window: TestWindow; stop: () => Promise<void> }> {
  const { origin, email, deviceId } = input;
  const { userId } = await mint(origin, email, deviceId);
  const socket = origin.replace(/^http/, 'ws');
  const device = await createTestDevice({
    deviceId,
    actor: userId,
    ...(input.now ? { now: input.now } : {}),
    url: async () => `${socket}/sync?access_token=${encodeURIComponent((await mint(origin, email, deviceId)).accessToken)}`,
  });
  try {
    const window = await device.openWindow();
    await window.engine.start();
    return { window, stop: () => device.stop() };
  } catch (failure) {
    await device.stop();
    throw failure;
  }
}
