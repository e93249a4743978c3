// The browser tab's database worker: SQLite's WebAssembly build over the
// browser's private file storage, through its pool of synchronous access
// handles (which needs no cross-origin isolation). It opens
// /quillory.sqlite3, posts "ready", then answers each request with "rows" or
// "error". Opening fails with "failed"; `isLocked` tells that another page
// still holds the storage's handles, which the tab answers by trying again.
import sqlite3InitModule from '@sqlite.org/sqlite-wasm';
import type { DbRow, SqlValue } from './adapter';
import type { WorkerReply, WorkerRequest } from './browser-adapter';
import { errorText } from '../platform/errors';

const scope = self as unknown as {
  postMessage(reply: WorkerReply): void;
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
};

export function isLockFailure(failure: unknown): boolean {
  if (typeof failure !== 'object' || failure === null) return false;
  const { name, message } = failure as { name?: unknown; message?: unknown };
  if (name === 'NoModificationAllowedError' || name === 'InvalidStateError') return true;
  return typeof message === 'string' && /access handle|createSyncAccessHandle/i.test(message);
}

function replyValue(value: unknown): string | number | Uint8Array | null {
  if (typeof value === 'string' || typeof value === 'number') return value;
  if (typeof value === 'bigint') return Number(value);
  if (value instanceof Uint8Array) return value;
  return null;
}

async function open(): Promise<void> {
  const sqlite3 = await sqlite3InitModule();
  const pool = await sqlite3.installOpfsSAHPoolVfs({});
  const db = new pool.OpfsSAHPoolDb('/quillory.sqlite3');
  scope.onmessage = (event) => {
    const { id, sql, params } = event.data;
    try {
      const rows: Record<string, unknown>[] = [];
      db.exec({
        sql,
        bind: params.length > 0 ? ([...params] as SqlValue[]) : undefined,
        rowMode: 'object',
        callback: (row) => {
          rows.push(row as Record<string, unknown>);
        },
      });
      const converted: DbRow[] = rows.map((row) => {
        const out: DbRow = {};
        for (const key of Object.keys(row)) out[key] = replyValue(row[key]);
        return out;
      });
      scope.postMessage({ kind: 'rows', id, rows: converted });
    } catch (failure) {
      scope.postMessage({ kind: 'error', id, message: errorText(failure) });
    }
  };
  scope.postMessage({ kind: 'ready' });
}

open().catch((failure: unknown) => {
  scope.postMessage({ kind: 'failed', message: errorText(failure), isLocked: isLockFailure(failure) });
});
