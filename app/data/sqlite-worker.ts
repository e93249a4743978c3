// The browser tab's database worker: SQLite's WebAssembly build over the
// browser's private file storage, through its pool of synchronous access
// handles (which needs no cross-origin isolation). It opens
// /quillory.sqlite3, posts "ready", then answers each request with one
// "replies": "rows" or "error" for each of its statements (worker-messages.ts). Opening fails with "failed"; `isLocked` tells that another page
// still holds the storage's handles (storage-lock.ts), which the tab answers
// by trying again.
import sqlite3InitModule from '@sqlite.org/sqlite-wasm';
import { runInOrder, type WorkerReply, type WorkerRequest } from './worker-messages';
import { statementRunner } from './worker-statements';
import { errorText } from '../platform/errors';
import { isStorageLockFailure } from './storage-lock';

const scope = self as unknown as {
  postMessage(reply: WorkerReply): void;
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
};

/**
 * How many storage files the handle pool keeps: the database, its journal and
 * SQLite's temporary files each take one.
 */
const poolFiles = 6;

async function open(): Promise<void> {
  const sqlite3 = await sqlite3InitModule();
  const pool = await sqlite3.installOpfsSAHPoolVfs({ initialCapacity: poolFiles });
  // The pool's files are made one by one the first time; a page closed in the
  // middle leaves only some, and a pool with one file opens the database but
  // fails its first write (no file left for the journal). Make up the rest.
  await pool.reserveMinimumCapacity(poolFiles);
  const db = new pool.OpfsSAHPoolDb('/quillory.sqlite3');
  // A page cache that holds a year of data, so a list's full read comes from
  // memory; and a journal kept between transactions instead of a file made
  // and removed at every commit (as safe: a journal without a valid header is
  // ignored).
  db.exec('PRAGMA cache_size = -32768');
  db.exec('PRAGMA journal_mode = PERSIST');
  const run = statementRunner(db);
  scope.onmessage = (event) => {
    scope.postMessage({ kind: 'replies', replies: runInOrder(event.data.statements, run) });
  };
  scope.postMessage({ kind: 'ready' });
}

open().catch((failure: unknown) => {
  scope.postMessage({ kind: 'failed', message: errorText(failure), isLocked: isStorageLockFailure(failure) });
});
