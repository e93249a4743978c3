// The database adapter of a browser tab: SQLite's WebAssembly build in a
// module worker (sqlite-worker.ts), over the browser's private file storage.
//
// Only one tab may use the database: the tab that gets the Web Lock
// `quillory-local-database` holds it for the life of the page. A tab is told
// the planner is open elsewhere only when the tab holding the lock answers
// for it: a wait that merely runs long (a slow machine, a page that is
// closing and still holds the lock) is not taken for another tab. Once the lock is
// ours no other tab can be using the database, so storage found still locked
// belongs to a page that is going away: its worker is started again, 500 ms
// apart, and if the storage stays locked the open fails with a reason, never
// as "in another tab".
//
// Statements travel to the worker as `WorkerRequest`s and come back in
// `WorkerReply`s, each statement's answer matched by its id
// (worker-messages.ts). The statements queued in one turn of the page (a
// transaction body that queues its writes without awaiting each) travel in one
// request and come back in one reply: a write of many rows then costs a few
// messages, not several per row. Rows come back as one flat list of values
// with the column names once, which the page copies far faster than a list of
// row objects; the row objects are built here. If the worker dies after it
// started, every pending and later request fails with a clear error instead of
// waiting for a reply that cannot come. Change notification stays inside the
// tab.
import {
  createAdapterCore,
  DatabaseError,
  type DatabaseAdapter,
  type DbRow,
  type SqlValue,
  type Statement,
  type StatementResult,
} from './adapter';
import { errorText } from '../platform/errors';
import type { WorkerReply, WorkerRequest, WorkerStatement } from './worker-messages';

export type { StatementReply, WorkerReply, WorkerRequest, WorkerStatement } from './worker-messages';

export const databaseLockName = 'quillory-local-database';
/** How long the lock is waited for before asking whether another tab holds it. */
export const lockWaitMs = 2000;
/**
 * How many times the tab asks before it takes a holder that neither answers
 * nor lets go for another tab after all: a page that is closing is gone long
 * before, so what still holds the lock then is a page that hangs or is frozen.
 */
export const lockQuestions = 15;
export const workerStartAttempts = 30;
export const workerRetryDelayMs = 500;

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

export class DatabaseStillClosingError extends DatabaseError {
  constructor() {
    super('The local database is still held by a Quillory page that is closing. Reload the page.');
  }
}

/** The channel on which the tab holding the database answers for it. */
export const databaseChannelName = 'quillory-local-database';
type HolderMessage = { kind: 'who-holds' } | { kind: 'held' };

/** What the adapter needs of a BroadcastChannel. */
export type ChannelLike = Pick<BroadcastChannel, 'postMessage' | 'addEventListener'>;

/**
 * Takes the database lock and keeps it for the life of the page: true once
 * it is held, false when another tab holds it. The tab that holds the lock
 * answers on `databaseChannelName` for as long as it lives. After every
 * `lockWaitMs` without the grant this page asks there; an answer makes it
 * give up. Without an answer the wait goes on: the lock's holder is a page
 * that is closing, or the machine is slow, and the grant will come; only
 * after `lockQuestions` questions is a silent holder taken for another tab.
 */
export async function acquireDatabaseLock(
  locks: Pick<LockManager, 'request'>,
  channel: ChannelLike,
  sleep: (ms: number) => Promise<void>,
): Promise<boolean> {
  let held = false;
  let answered: () => void = () => undefined;
  const otherTabAnswered = new Promise<'answered'>((resolve) => {
    answered = () => resolve('answered');
  });
  channel.addEventListener('message', (event: Event) => {
    const message = (event as MessageEvent<HolderMessage>).data;
    if (held && message?.kind === 'who-holds') channel.postMessage({ kind: 'held' } satisfies HolderMessage);
    else if (!held && message?.kind === 'held') answered();
  });
  const withdraw = new AbortController();
  const granted = new Promise<boolean>((resolve) => {
    locks
      .request(databaseLockName, { signal: withdraw.signal }, () => {
        held = true;
        resolve(true);
        // Never settles: the lock stays held until the page goes away.
        return new Promise<never>(() => undefined);
      })
      .catch(() => resolve(false));
  });
  for (let asked = 0; ; asked++) {
    const next = await Promise.race([granted, otherTabAnswered, sleep(lockWaitMs).then(() => 'waited' as const)]);
    if (next === 'answered' || (next === 'waited' && asked === lockQuestions)) {
      // Granted meanwhile after all, the withdrawal changes nothing and this page holds it.
      withdraw.abort();
      return granted;
    }
    if (next !== 'waited') return next;
    channel.postMessage({ kind: 'who-holds' } satisfies HolderMessage);
  }
}

export function browserEnvironment(): BrowserEnvironment {
  const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
  return {
    acquireLock: () => {
      if (typeof navigator === 'undefined' || !navigator.locks) {
        // Web Locks exist only in secure contexts (HTTPS or this machine).
        return Promise.reject(new DatabaseError('This browser cannot lock the local database here; open Quillory over HTTPS.'));
      }
      return acquireDatabaseLock(navigator.locks, new BroadcastChannel(databaseChannelName), sleep);
    },
    createWorker: () => new Worker(new URL('./sqlite-worker.ts', import.meta.url), { type: 'module', name: 'quillory-database' }),
    sleep,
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
  if (!outcome.ok) throw outcome.isLocked ? new DatabaseStillClosingError() : new DatabaseError(outcome.message);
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
    const message = event.data as WorkerReply;
    if (message?.kind !== 'replies') return;
    for (const reply of message.replies) {
      const request = pending.get(reply.id);
      if (!request) continue;
      pending.delete(reply.id);
      if (reply.kind === 'rows') request.resolve(rowsOf(reply.columns, reply.values));
      else request.reject(new DatabaseError(reply.message));
    }
  });
  worker.addEventListener('error', (event: Event) => {
    stop((event as ErrorEvent).message || 'the database worker failed');
  });
  worker.addEventListener('messageerror', () => stop('a reply from the database worker could not be read'));

  /** Sends statements in one request; a promise for each one's rows. */
  const send = (statements: readonly Statement[]): Promise<DbRow[]>[] => {
    if (stopped) return statements.map(() => Promise.reject(stopped));
    const request: WorkerStatement[] = [];
    const replies = statements.map(
      ({ sql, params }) =>
        new Promise<DbRow[]>((resolve, reject) => {
          const id = ++counter;
          pending.set(id, { resolve, reject });
          request.push({ id, sql, params: [...params] });
        }),
    );
    try {
      worker.postMessage({ statements: request } satisfies WorkerRequest);
    } catch (error) {
      const failure = new DatabaseError(errorText(error));
      for (const { id } of request) {
        pending.get(id)?.reject(failure);
        pending.delete(id);
      }
    }
    return replies;
  };
  const sendOne = (sql: string, params: readonly SqlValue[]): Promise<DbRow[]> => send([{ sql, params, isExec: false }])[0]!;

  return createAdapterCore({
    runner: {
      query: sendOne,
      exec: async (sql, params) => {
        await sendOne(sql, params);
      },
      runAll: (statements) =>
        Promise.all(
          send(statements).map((reply) =>
            reply.then(
              (rows): StatementResult => ({ ok: true, rows }),
              (error: unknown): StatementResult => ({ ok: false, error }),
            ),
          ),
        ),
    },
    beginStatement: 'BEGIN',
  }).adapter;
}
