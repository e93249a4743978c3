// The database adapter of a browser tab: SQLite's WebAssembly build in a
// module worker (sqlite-worker.ts), over the browser's private file storage.
//
// Only one tab may use the database: the tab that gets the Web Lock
// `quillory-local-database` (waiting at most 2 s) holds it for the life of the
// page; any other tab is told the planner is open elsewhere. The storage of a
// tab that just went away can take a moment to be released, so a worker that
// finds it still locked is started again, up to six times, 500 ms apart.
//
// Statements travel to the worker as `WorkerRequest`s and come back as
// `WorkerReply`s matched by id. Rows come back as one flat list of values
// with the column names once, which the page copies far faster than a list
// of row objects; the row objects are built here. If the worker dies after it started, every
// pending and later request fails with a clear error instead of waiting for a
// reply that cannot come. Change notification stays inside the tab.
import { createAdapterCore, DatabaseError, type DatabaseAdapter, type DbRow, type SqlValue } from './adapter';

export const databaseLockName = 'quillory-local-database';
export const lockWaitMs = 2000;
export const workerStartAttempts = 6;
export const workerRetryDelayMs = 500;

export interface WorkerRequest {
  readonly id: number;
  readonly sql: string;
  readonly params: readonly SqlValue[];
}

export type WorkerReply =
  | { readonly kind: 'ready' }
  | { readonly kind: 'failed'; readonly message: string; readonly isLocked: boolean }
  | { readonly kind: 'rows'; readonly id: number; readonly columns: readonly string[]; readonly values: readonly unknown[] }
  | { readonly kind: 'error'; readonly id: number; readonly message: string };

export type BrowserOpenResult = { ok: true; db: DatabaseAdapter } | { ok: false; reason: 'in-another-tab' };

/** What the adapter needs of a worker; tests use an EventTarget with these. */
export type WorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener' | 'removeEventListener'>;

export interface BrowserEnvironment {
  /** Resolves true once the lock is held (and keeps it for the page's life), false when not granted. */
  acquireLock(): Promise<boolean>;
  createWorker(): WorkerLike;
  sleep(ms: number): Promise<void>;
}

export class DatabaseWorkerStoppedError extends DatabaseError {
  constructor(reason: string) {
    super(`The local database stopped working (${reason}). Reload the page.`);
  }
}

export function browserEnvironment(): BrowserEnvironment {
  return {
    acquireLock: () =>
      new Promise<boolean>((resolve, reject) => {
        if (typeof navigator === 'undefined' || !navigator.locks) {
          // Web Locks exist only in secure contexts (HTTPS or this machine).
          reject(new DatabaseError('This browser cannot lock the local database here; open Quillory over HTTPS.'));
          return;
        }
        navigator.locks
          .request(databaseLockName, { signal: AbortSignal.timeout(lockWaitMs) }, () => {
            resolve(true);
            // Never settles: the lock stays held until the page goes away.
            return new Promise<never>(() => undefined);
          })
          .catch(() => resolve(false));
      }),
    createWorker: () => new Worker(new URL('./sqlite-worker.ts', import.meta.url), { type: 'module', name: 'quillory-database' }),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}

type StartOutcome = { ok: true; worker: WorkerLike } | { ok: false; message: string; isLocked: boolean };

function startWorker(env: BrowserEnvironment): Promise<StartOutcome> {
  const worker = env.createWorker();
  return new Promise<StartOutcome>((resolve) => {
    const done = (outcome: StartOutcome): void => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
      if (!outcome.ok) worker.terminate();
      resolve(outcome);
    };
    const onMessage = (event: MessageEvent): void => {
      const reply = event.data as WorkerReply;
      if (reply?.kind === 'ready') done({ ok: true, worker });
      else if (reply?.kind === 'failed') done({ ok: false, message: reply.message, isLocked: reply.isLocked });
    };
    const onError = (event: Event): void => {
      done({ ok: false, message: (event as ErrorEvent).message || 'the database worker could not start', isLocked: false });
    };
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
  });
}

export async function openBrowserDatabase(env: BrowserEnvironment = browserEnvironment()): Promise<BrowserOpenResult> {
  if (!(await env.acquireLock())) return { ok: false, reason: 'in-another-tab' };

  let outcome: StartOutcome = { ok: false, message: 'the database worker did not start', isLocked: false };
  for (let attempt = 1; attempt <= workerStartAttempts; attempt++) {
    outcome = await startWorker(env);
    if (outcome.ok || !outcome.isLocked) break;
    if (attempt < workerStartAttempts) await env.sleep(workerRetryDelayMs);
  }
  if (!outcome.ok) {
    if (outcome.isLocked) return { ok: false, reason: 'in-another-tab' };
    throw new DatabaseError(outcome.message);
  }
  return { ok: true, db: adapterOverWorker(outcome.worker) };
}

/** Row objects from the worker's column names and flat values, row after row. */
export function rowsOf(columns: readonly string[], values: readonly unknown[]): DbRow[] {
  const width = columns.length;
  const rows: DbRow[] = [];
  if (width === 0) return rows;
  for (let at = 0; at < values.length; at += width) {
    const row: DbRow = {};
    for (let c = 0; c < width; c++) row[columns[c]!] = values[at + c];
    rows.push(row);
  }
  return rows;
}

function adapterOverWorker(worker: WorkerLike): DatabaseAdapter {
  const pending = new Map<number, { resolve: (rows: DbRow[]) => void; reject: (error: Error) => void }>();
  let counter = 0;
  let stopped: DatabaseWorkerStoppedError | undefined;

  const stop = (reason: string): void => {
    if (stopped) return;
    stopped = new DatabaseWorkerStoppedError(reason);
    for (const request of pending.values()) request.reject(stopped);
    pending.clear();
    worker.terminate();
  };

  worker.addEventListener('message', (event: MessageEvent) => {
    const reply = event.data as WorkerReply;
    if (reply?.kind !== 'rows' && reply?.kind !== 'error') return;
    const request = pending.get(reply.id);
    if (!request) return;
    pending.delete(reply.id);
    if (reply.kind === 'rows') request.resolve(rowsOf(reply.columns, reply.values));
    else request.reject(new DatabaseError(reply.message));
  });
  worker.addEventListener('error', (event: Event) => {
    stop((event as ErrorEvent).message || 'the database worker failed');
  });
  worker.addEventListener('messageerror', () => stop('a reply from the database worker could not be read'));

  const send = (sql: string, params: readonly SqlValue[]): Promise<DbRow[]> => {
    if (stopped) return Promise.reject(stopped);
    const id = ++counter;
    return new Promise<DbRow[]>((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        worker.postMessage({ id, sql, params: [...params] });
      } catch (error) {
        pending.delete(id);
        reject(new DatabaseError(error instanceof Error ? error.message : String(error)));
      }
    });
  };

  return createAdapterCore({
    runner: {
      query: (sql, params) => send(sql, params),
      exec: async (sql, params) => {
        await send(sql, params);
      },
    },
    beginStatement: 'BEGIN',
  }).adapter;
}
