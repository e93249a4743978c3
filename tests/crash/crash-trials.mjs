#!/usr/bin/env node
// Crash trials of the desktop program's own writes. Each trial starts the real
// program (automation on) on one data folder, checks what the trials before
// left there, lets the outbox drain to the local service, then starts a burst
// of local writes in the main window and kills the program with SIGKILL in
// the middle of it. A write counts as committed when its promise resolved
// before the kill (the harness reads the page's record and kills at once).
// After every restart the database must pass its integrity check, hold every
// committed write, and its outbox must drain; at the end the service must hold
// every committed task.
//
// Environment: SERVICE_ORIGIN (the local service, with test minting on),
// QUILLORY_CRASH_SERVICE_DB (its database file), QUILLORY_CRASH_TRIALS
// (default 3), QUILLORY_CRASH_SEED (default: the time; printed, and a failing
// run can be replayed with it).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { evalIn, scaled, waitFor } from '../host/host.mjs';
import { mintAccess } from '../support/mint.mjs';

const root = path.resolve(import.meta.dirname, '../..');
const bin = process.env.HOST_BIN ?? path.join(root, 'build/quillory');
const origin = process.env.SERVICE_ORIGIN;
const serviceDb = process.env.QUILLORY_CRASH_SERVICE_DB;
const trials = Number(process.env.QUILLORY_CRASH_TRIALS ?? 3);
const seed = Number(process.env.QUILLORY_CRASH_SEED ?? Date.now() % 1_000_000);
const bundle = readFileSync(path.join(root, 'build/crash/page-writer.js'), 'utf8');
const work = mkdtempSync(path.join(tmpdir(), 'quillory-crash-'));
const data = path.join(work, 'data');
const socketPath = path.join(work, 'automation.sock');
const deviceId = 'crash-desktop';
const email = `crash-${process.pid}@example.com`;

let random = seed >>> 0;
const next = () => {
  random = (random * 1664525 + 1013904223) >>> 0;
  return random / 4294967296;
};

let program;

function childrenOf(pid) {
  const found = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text) for (const child of text.split(/\s+/)) found.push(Number(child), ...childrenOf(Number(child)));
    }
  } catch {
    // The process is gone.
  }
  return found;
}

const alive = (pid) => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');

async function start(trial) {
  const log = openSync(path.join(work, `program-${trial}.log`), 'w');
  const child = spawn(bin, [], {
    env: { ...process.env, QUILLORY_DATA_DIR: data, QUILLORY_AUTOMATION: '1', QUILLORY_AUTOMATION_SOCKET: socketPath, GDK_BACKEND: 'x11' },
    stdio: ['ignore', log, log],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  program = { child, exited };
  const deadline = Date.now() + scaled(30_000);
  while (!existsSync(socketPath)) {
    if (Date.now() > deadline || child.exitCode !== null) throw new Error(`the program did not start (trial ${trial})`);
    await new Promise((r) => setTimeout(r, 50));
  }
  process.env.QUILLORY_AUTOMATION_SOCKET = socketPath;
  // The interface shows its first page before the database opens. Its own
  // adapter shares the window's connection with the writer's, and a
  // transaction of one (its migration) inside a transaction of the other fails
  // both: the writer starts once the interface has opened and migrated it.
  await waitFor(
    'main',
    "return performance.getEntriesByName('database-open').length > 0 || !!document.querySelector('.startup-failure')",
    30,
  );
  if (await evalIn('main', "return !!document.querySelector('.startup-failure')")) {
    throw new Error(`trial ${trial}: start-up failed: ${await evalIn('main', "return document.getElementById('root').textContent")}`);
  }
  await evalIn('main', `${bundle}\nreturn true`);
}

/** SIGKILL, then the program's own helper processes must end with it. */
async function kill() {
  const { child, exited } = program;
  const helpers = childrenOf(child.pid);
  child.kill('SIGKILL');
  await exited;
  const deadline = Date.now() + scaled(15_000);
  while (helpers.some(alive) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  // Helpers that outlive their program are ours to end.
  for (const pid of helpers.filter(alive)) process.kill(pid, 'SIGKILL');
  rmSync(socketPath, { force: true });
  program = undefined;
}

const mint = () => mintAccess(origin, { email, deviceId, ttlMs: 600_000 });

function socketUrl(accessToken) {
  const url = new URL(origin);
  return `ws://${url.host}/sync?access_token=${encodeURIComponent(accessToken)}`;
}

async function main() {
  console.log(`crash trials: ${trials}, seed ${seed} (replay with QUILLORY_CRASH_SEED=${seed})`);
  const committed = [];
  const { userId } = await mint();
  const who = JSON.stringify({ deviceId, actor: userId });
  for (let trial = 1; trial <= trials + 1; trial++) {
    await start(trial);
    const check = await evalIn('main', `return await __crashWriter.verify({ ...${who}, committed: ${JSON.stringify(committed)} })`);
    if (check.integrity !== 'ok') throw new Error(`trial ${trial}: integrity check says ${check.integrity}`);
    if (check.missing.length > 0)
      throw new Error(`trial ${trial}: committed writes missing after the crash: ${check.missing.slice(0, 10).join(', ')}`);
    const { accessToken } = await mint();
    const synced = await evalIn(
      'main',
      `return await __crashWriter.sync({ ...${who}, url: ${JSON.stringify(socketUrl(accessToken))}, timeoutMs: ${scaled(60_000)} })`,
    );
    if (synced.outbox !== 0 || synced.status !== 'idle') {
      throw new Error(`trial ${trial}: the outbox did not resume (${synced.outbox} left, ${synced.status})`);
    }
    if (trial > trials) break;

    await evalIn('main', `void __crashWriter.burst({ ...${who}, prefix: 't${trial}' }); return true`);
    await new Promise((r) => setTimeout(r, 30 + Math.floor(next() * 400)));
    const record = await evalIn('main', 'return __crashWriter.committed()');
    await kill();
    if (record.failure) throw new Error(`trial ${trial}: a write failed before the kill: ${record.failure}`);
    if (!record.running) throw new Error(`trial ${trial}: the burst had ended before the kill`);
    committed.push(...record.committed);
    console.log(
      `trial ${trial}: killed after ${record.committed.length} committed writes; ${check.outbox} waited in the outbox after the last crash`,
    );
  }
  await kill();

  // Everything committed reached the service.
  const db = new Database(serviceDb, { readonly: true, fileMustExist: true });
  const title = db.prepare("SELECT value FROM sync_cells WHERE tbl = 'tasks' AND row_id = ? AND col = 'title'");
  const lost = committed
    .filter((c) => c.startsWith('task:'))
    .map((c) => c.slice(5))
    .filter((id) => title.get(id)?.value !== id);
  db.close();
  if (lost.length > 0) throw new Error(`committed writes the service never got: ${lost.slice(0, 10).join(', ')}`);
  console.log(`crash trials: ${trials} trials, ${committed.length} committed writes, none lost`);
}

main().then(
  () => rmSync(work, { recursive: true, force: true }),
  async (error) => {
    console.error(`FAIL: ${error.message}\n(replay with QUILLORY_CRASH_SEED=${seed}; program logs in ${work})`);
    if (program) await kill().catch(() => {});
    process.exitCode = 1;
  },
);
