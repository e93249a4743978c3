// A long sync history and a device that reads it from a thread of its own,
// for measuring how the service running as its own process treats the
// accounts beside one long catch-up.
import Database from 'better-sqlite3';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { scaled } from '../../../tests/support/wait.js';
import { DATABASE_FILE } from '../database.js';
import { SyncStore } from '../sync/store.js';

/** Writes `count` changes (one new task title each) into the account's history in the service's file. */
export function writeHistory(dataDir: string, accountId: string, count: number): void {
  const db = new Database(path.join(dataDir, DATABASE_FILE));
  db.pragma(`busy_timeout = ${scaled(10_000)}`);
  const store = new SyncStore(db);
  const hlc = `${Date.now().toString(16).padStart(12, '0')}-0000-h0`;
  for (let at = 0; at < count; at += 10_000) {
    const changes = Array.from({ length: Math.min(10_000, count - at) }, (_, i) => ({
      id: `c${at + i}`,
      table: 'tasks',
      rowId: `t${at + i}`,
      column: 'title',
      value: `task ${at + i}`,
      hlc,
      deviceId: 'h0',
      actor: accountId,
      batchId: `b${at}`,
    }));
    store.push(accountId, 'h0', changes, Date.now());
  }
  db.close();
}

interface HistoryReader {
  /** Resolves with the number of pages read once the first one has arrived. */
  firstPage: Promise<void>;
  /** Pages read so far. */
  pages(): Promise<number>;
  /** Resolves with the sequence number reached once the reader has caught up. */
  done: Promise<number>;
  stop(): Promise<void>;
}

/** A device that says hello from 0 on `url` and reads every page as fast as it comes, in a worker thread. */
export function readHistory(url: string): HistoryReader {
  const worker = new Worker(
    `const { parentPort, workerData } = require("node:worker_threads");
     const WebSocket = require("ws");
     const ws = new WebSocket(workerData.url);
     let seq = 0, head = -1, pages = 0;
     ws.on("open", () => ws.send(JSON.stringify({ type: "hello", deviceId: "reader", lastSeq: 0, schemaVersion: 1 })));
     ws.on("message", (data) => {
       const m = JSON.parse(String(data));
       if (m.type === "welcome") head = m.headSeq;
       if (m.type === "changes") { seq = m.seq; pages += 1; if (pages === 1) parentPort.postMessage({ first: true }); }
       if (head >= 0 && seq >= head) { ws.close(); parentPort.postMessage({ done: seq }); }
     });
     parentPort.on("message", () => parentPort.postMessage({ pages }));`,
    { eval: true, workerData: { url } },
  );
  const listen = <T>(pick: (m: Record<string, unknown>) => T | undefined) =>
    new Promise<T>((resolve, reject) => {
      const on = (m: Record<string, unknown>) => {
        const value = pick(m);
        if (value === undefined) return;
        worker.off('message', on);
        resolve(value);
      };
      worker.on('message', on);
      worker.once('error', reject);
    });
  return {
    firstPage: listen((m) => (m.first ? true : undefined)).then(() => undefined),
    pages() {
      const answer = listen((m) => (typeof m.pages === 'number' ? m.pages : undefined));
      worker.postMessage('pages');
      return answer;
    },
    done: listen((m) => (typeof m.done === 'number' ? m.done : undefined)),
    async stop() {
      await worker.terminate();
    },
  };
}
