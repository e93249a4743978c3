// Another device of a test account, in Node, talking to the local service
// (run with QUILLORY_TEST_MINT=1): tokens are minted for it without a sign-in.
import { createTestDevice, type TestWindow } from '../integration/support/device';

async function mintAccess(origin: string, email: string, deviceId: string): Promise<{ userId: string; accessToken: string }> {
  const response = await fetch(`${origin}/dev/test/mint`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, deviceId, ttlMs: 10 * 60_000 }),
  });
  if (!response.ok) throw new Error(`mint failed: ${response.status}`);
  return (await response.json()) as { userId: string; accessToken: string };
}

/** A started window of a new device of the account; `stop` ends the device. */
export async function startAccountDevice(input: {
  origin: string;
  email: string;
  deviceId: string;
  now?: () => number;
}): Promise<{ window: TestWindow; stop: () => Promise<void> }> {
  const { origin, email, deviceId } = input;
  const { userId } = await mintAccess(origin, email, deviceId);
  const socket = origin.replace(/^http/, 'ws');
  const device = await createTestDevice({
    deviceId,
    actor: userId,
    ...(input.now ? { now: input.now } : {}),
    url: async () => `${socket}/sync?access_token=${encodeURIComponent((await mintAccess(origin, email, deviceId)).accessToken)}`,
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
