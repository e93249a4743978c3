// Benchmark: one account's work must not stall the others.
//
// Against the service running as its own process:
// 1. A device of account A catches up on 500,000 changes while a device of
//    account B keeps asking for a welcome; B's longest wait is measured.
// 2. Another process holds the database file locked for two seconds while a
//    device of A pushes and a request that writes arrives; B's longest wait
//    is measured again, and when both were answered.
// The reader of A runs in a worker thread, so parsing its pages does not
// delay the measurements of B. The ratio line comes last: B's longest wait
// as a share of the work it waited beside.
//
// Run: npm run bench -w service
import Database from 'better-sqlite3';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import WebSocket from 'ws';
import { DATABASE_FILE } from '../database.js';
import { startServiceProcess } from '../testing/harness.js';
import { readHistory, writeHistory } from '../testing/history.js';
import { mintAccess } from '../../../tests/support/mint.mjs';

const HISTORY = 500_000;
const LOCK_MS = 2000;

const service = await startServiceProcess({ QUILLORY_TEST_MINT: '1', QUILLORY_DEV_MAIL: '0' });
if (!service.origin) throw new Error(`the service did not start:\n${service.output()}`);
const dataDir = /\(data in (.*)\)/.exec(service.output())![1]!;

const mint = (email: string, deviceId: string) => mintAccess(service.origin, { email, deviceId, ttlMs: 60 * 60 * 1000 });
const socketUrl = (token: string) => `${service.origin.replace(/^http/, 'ws')}/sync?access_token=${encodeURIComponent(token)}`;

const a = await mint('a@example.com', 'a1');
const a2 = await mint('a@example.com', 'a2');
const b = await mint('b@example.com', 'b1');

// A's history, written by this process into the service's file.
{
  const started = performance.now();
  writeHistory(dataDir, a.userId, HISTORY);
  console.log(
    `service: wrote a history of ${HISTORY.toLocaleString('en')} changes in ${((performance.now() - started) / 1000).toFixed(1)} s`,
  );
}

/** B's device: asks for a welcome again and again, and keeps its longest wait. */
async function probe() {
  const ws = new WebSocket(socketUrl(b.accessToken));
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  let longest = 0;
  let running = true;
  const loop = (async () => {
    while (running) {
      const sent = performance.now();
      await new Promise<void>((resolve) => {
        ws.once('message', () => resolve());
        ws.send(JSON.stringify({ type: 'hello', deviceId: 'b1', lastSeq: 0, schemaVersion: 1 }));
      });
      longest = Math.max(longest, performance.now() - sent);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  })();
  return {
    async stop() {
      running = false;
      await loop;
      ws.close();
      return longest;
    },
  };
}

// 1. The catch-up.
const warm = await probe();
await warm.stop();
const reader = readHistory(socketUrl(a.accessToken));
const catchUpStarted = performance.now();
const duringCatchUp = await probe();
const reached = await reader.done;
const catchUpMs = performance.now() - catchUpStarted;
const waitDuringCatchUp = await duringCatchUp.stop();
await reader.stop();
console.log(
  `service: catch-up of ${reached.toLocaleString('en')} changes in ${(catchUpMs / 1000).toFixed(2)} s; ` +
    `another account's longest wait meanwhile ${waitDuringCatchUp.toFixed(1)} ms`,
);

// 2. The file locked by another process (this one) while A pushes and a request writes.
const pusher = new WebSocket(socketUrl(a2.accessToken));
await new Promise((resolve, reject) => pusher.once('open', resolve).once('error', reject));
const duringLock = await probe();
const locker = new Database(path.join(dataDir, DATABASE_FILE));
locker.exec('BEGIN IMMEDIATE');
const lockedAt = performance.now();
const acked = new Promise<number>((resolve) =>
  pusher.on('message', (data) => {
    if (JSON.parse(String(data)).type === 'ack') resolve(performance.now() - lockedAt);
  }),
);
const hlc = `${Date.now().toString(16).padStart(12, '0')}-0000-a2`;
pusher.send(
  JSON.stringify({
    type: 'push',
    changes: [
      { id: 'locked', table: 'tasks', rowId: 't0', column: 'title', value: 'later', hlc, deviceId: 'a2', actor: 'x', batchId: 'l' },
    ],
  }),
);
// A request that writes first thing (SQLite's own busy wait would hold the event loop here).
const written = mint('a@example.com', 'a3').then(() => performance.now() - lockedAt);
await new Promise((resolve) => setTimeout(resolve, LOCK_MS));
locker.exec('COMMIT');
locker.close();
const ackMs = await acked;
const writtenMs = await written;
const waitDuringLock = await duringLock.stop();
pusher.close();
console.log(
  `service: file locked for ${(LOCK_MS / 1000).toFixed(1)} s by another process: the push waiting for it acknowledged after ` +
    `${(ackMs / 1000).toFixed(2)} s, a request that writes answered after ${(writtenMs / 1000).toFixed(2)} s; ` +
    `another account's longest wait meanwhile ${waitDuringLock.toFixed(1)} ms`,
);

await service.stop();
// The share of the long work during which another account was held: 1 when
// it waits for all of it, near 0 when it is answered throughout.
const held = Math.max(waitDuringCatchUp / catchUpMs, waitDuringLock / LOCK_MS);
console.log(`service: another account's longest wait / the catch-up's or the lock's duration = ${held.toFixed(3)}`);
