// One account's long catch-up, read as fast as it comes, against the service
// running as its own process: another account is answered while it runs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startServiceProcess, type ServiceProcess } from '../testing/harness.js';
import { readHistory, writeHistory } from '../testing/history.js';
import { catchUpPageSize } from './limits.js';
import { scaled } from '../../../tests/support/wait.js';
import { mintAccess } from '../../../tests/support/mint.mjs';

const HISTORY = 60 * catchUpPageSize;

let service: ServiceProcess;
beforeAll(async () => {
  service = await startServiceProcess({ QUILLORY_TEST_MINT: '1', QUILLORY_DEV_MAIL: '0' });
  expect(service.origin, service.output()).not.toBe('');
}, scaled(60_000));
afterAll(async () => {
  await service?.stop();
});

const mint = (email: string, deviceId: string) => mintAccess(service.origin, { email, deviceId });
const socketUrl = (token: string) => `${service.origin.replace(/^http/, 'ws')}/sync?access_token=${encodeURIComponent(token)}`;

describe("one account's long catch-up", () => {
  it('leaves the service answering another account while it runs', async () => {
    const a = await mint('long@example.com', 'a1');
    const b = await mint('other@example.com', 'b1');
    writeHistory(/\(data in (.*)\)/.exec(service.output())![1]!, a.userId, HISTORY);
    const other = new WebSocket(socketUrl(b.accessToken));
    await new Promise((resolve, reject) => other.once('open', resolve).once('error', reject));

    const reader = readHistory(socketUrl(a.accessToken));
    try {
      await reader.firstPage;
      const welcome = new Promise((resolve) => other.once('message', resolve));
      other.send(JSON.stringify({ type: 'hello', deviceId: 'b1', lastSeq: 0, schemaVersion: 1 }));
      await welcome;
      // Answered while the reader was still in the first half of its pages.
      expect(await reader.pages()).toBeLessThan(30);
      expect(await reader.done).toBe(HISTORY);
    } finally {
      await reader.stop();
      other.close();
    }
  });
});
