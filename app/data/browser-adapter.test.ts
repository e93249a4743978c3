import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  acquireDatabaseLock,
  databaseChannelName,
  DatabaseStillClosingError,
  DatabaseWorkerStoppedError,
  lockQuestions,
  openBrowserDatabase,
  type BrowserEnvironment,
  type WorkerLike,
  type StatementReply,
  type WorkerReply,
  type WorkerRequest,
  type WorkerStatement,
} from './browser-adapter';
import { runInOrder } from './worker-messages';

/** A worker that answers in a later task, scripted by the test; it runs a request as the real one does. */
class FakeWorker extends EventTarget {
  messages: WorkerRequest[] = [];
  requests: WorkerStatement[] = [];
  terminated = false;
  silent = false;
  answer: (statement: WorkerStatement) => StatementReply = (r) => ({ kind: 'rows', id: r.id, columns: [], values: [] });

  constructor(private readonly start: WorkerReply | 'error') {
    super();
    setTimeout(() => {
      if (start === 'error') this.dispatchEvent(Object.assign(new Event('error'), { message: 'script failed to load' }));
      else this.reply(start);
    });
  }
  reply(data: WorkerReply): void {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  postMessage(request: WorkerRequest): void {
    this.messages.push(request);
    const run: WorkerStatement[] = [];
    const replies = runInOrder(request.statements, (statement) => {
      run.push(statement);
      return this.answer(statement);
    });
    this.requests.push(...run);
    if (!this.silent) setTimeout(() => this.reply({ kind: 'replies', replies }));
  }
  terminate(): void {
    this.terminated = true;
  }
}

function environment(starts: (WorkerReply | 'error')[], lock = true) {
  const workers: FakeWorker[] = [];
  const sleeps: number[] = [];
  const env: BrowserEnvironment = {
    acquireLock: async () => lock,
    createWorker: () => {
      const worker = new FakeWorker(starts[workers.length] ?? { kind: 'ready' });
      workers.push(worker);
      return worker as unknown as WorkerLike;
    },
    sleep: async (ms) => {
      sleeps.push(ms);
    },
  };
  return { env, workers, sleeps };
}

const locked: WorkerReply = { kind: 'failed', message: "Failed to execute 'createSyncAccessHandle'", isLocked: true };

describe('openBrowserDatabase', () => {
  it('answers in-another-tab without the lock, starting no worker', async () => {
    const { env, workers } = environment([], false);
    expect(await openBrowserDatabase(env)).toEqual({ ok: false, reason: 'in-another-tab' });
    expect(workers).toHaveLength(0);
  });

  it('retries a locked storage 500 ms apart and opens once it is free', async () => {
    const { env, workers, sleeps } = environment([locked, locked, { kind: 'ready' }]);
    const opened = await openBrowserDatabase(env);
    expect(opened.ok).toBe(true);
    expect(workers.map((w) => w.terminated)).toEqual([true, true, false]);
    expect(sleeps).toEqual([500, 500]);
  });

  it('never takes storage that stays locked under its own lock for another tab', async () => {
    const { env, workers } = environment(Array(30).fill(locked));
    await expect(openBrowserDatabase(env)).rejects.toBeInstanceOf(DatabaseStillClosingError);
    expect(workers).toHaveLength(30);
  });

  it('fails with the worker’s message for any other start failure', async () => {
    await expect(openBrowserDatabase(environment([{ kind: 'failed', message: 'out of memory', isLocked: false }]).env)).rejects.toThrow(
      'out of memory',
    );
    await expect(openBrowserDatabase(environment(['error']).env)).rejects.toThrow('script failed to load');
  });
});

/** The database lock as one other tab sees it: granted when the test says, withdrawn on abort. */
function fakeLocks() {
  const state = { requested: 0, withdrawn: false, grant: () => undefined as void };
  const locks = {
    request(_name: string, options: { signal?: AbortSignal }, callback: (lock: Lock | null) => Promise<unknown>) {
      state.requested += 1;
      return new Promise((resolve, reject) => {
        state.grant = () => void callback({ name: databaseChannelName, mode: 'exclusive' } as Lock).then(resolve, reject);
        options.signal?.addEventListener('abort', () => {
          state.withdrawn = true;
          reject(new DOMException('withdrawn', 'AbortError'));
        });
      });
    },
  } as unknown as Pick<LockManager, 'request'>;
  return { locks, state };
}

describe('the database lock', () => {
  const channels: BroadcastChannel[] = [];
  const channel = () => {
    const c = new BroadcastChannel(databaseChannelName);
    channels.push(c);
    return c;
  };
  afterEach(() => {
    for (const c of channels.splice(0)) c.close();
  });
  /** A wait of `lockWaitMs` that passes at once, counted. */
  const rounds = { n: 0 };
  const sleep = () => {
    rounds.n += 1;
    return new Promise<void>((resolve) => setImmediate(resolve));
  };

  it('waits for a late grant as long as no other tab answers', async () => {
    rounds.n = 0;
    const { locks, state } = fakeLocks();
    const asked: unknown[] = [];
    // A page that is closing still holds the lock but no longer answers; it lets go after five questions.
    channel().addEventListener('message', (event) => {
      if (asked.push(event.data) === 5) state.grant();
    });
    expect(await acquireDatabaseLock(locks, channel(), sleep)).toBe(true);
    expect(state.withdrawn).toBe(false);
    expect(asked[0]).toEqual({ kind: 'who-holds' });
  });

  it('gives up only when the tab holding the database answers, however late', async () => {
    const { locks, state } = fakeLocks();
    const other = channel();
    let questions = 0;
    other.addEventListener('message', () => {
      // A busy tab answers the third question only.
      if (++questions === 3) other.postMessage({ kind: 'held' });
    });
    expect(await acquireDatabaseLock(locks, channel(), sleep)).toBe(false);
    expect(questions).toBeGreaterThanOrEqual(3);
    expect(state.withdrawn).toBe(true);
  });

  it('takes a holder that neither answers nor lets go for another tab in the end', async () => {
    rounds.n = 0;
    const { locks, state } = fakeLocks();
    expect(await acquireDatabaseLock(locks, channel(), sleep)).toBe(false);
    expect(rounds.n).toBe(lockQuestions + 1);
    expect(state.withdrawn).toBe(true);
  });

  it('answers for the database once it holds it', async () => {
    const { locks, state } = fakeLocks();
    const acquiring = acquireDatabaseLock(locks, channel(), sleep);
    state.grant();
    expect(await acquiring).toBe(true);
    const newTab = channel();
    const answers: unknown[] = [];
    newTab.addEventListener('message', (event) => answers.push(event.data));
    newTab.postMessage({ kind: 'who-holds' });
    await vi.waitFor(() => expect(answers).toEqual([{ kind: 'held' }]));
  });
});

describe('browser adapter', () => {
  async function open() {
    const { env, workers } = environment([{ kind: 'ready' }]);
    const opened = await openBrowserDatabase(env);
    if (!opened.ok) throw new Error('not opened');
    return { db: opened.db, worker: workers[0]! };
  }

  it('matches replies by id, ignores unknown ones and rejects with the worker’s message', async () => {
    const { db, worker } = await open();
    worker.answer = (r) =>
      r.sql === 'bad'
        ? { kind: 'error', id: r.id, message: 'no such table: x' }
        : { kind: 'rows', id: r.id, columns: ['n'], values: [r.id] };
    worker.reply({ kind: 'replies', replies: [{ kind: 'rows', id: 999, columns: [], values: [] }] });
    expect(await db.query('SELECT 1')).toEqual([{ n: 1 }]);
    await expect(db.exec('bad')).rejects.toThrow('no such table: x');
    expect(await db.query('SELECT 2', [new Uint8Array([1, 2])])).toEqual([{ n: 3 }]);
    expect(worker.requests[2]!.params[0]).toBeInstanceOf(Uint8Array);
  });

  it('builds rows from the flat values of a reply, row after row', async () => {
    const { db, worker } = await open();
    const blob = new Uint8Array([7]);
    worker.answer = (r) => ({ kind: 'rows', id: r.id, columns: ['id', 'n', 'data'], values: ['a', 1, null, 'b', 2.5, blob] });
    expect(await db.query('SELECT id, n, data FROM t')).toEqual([
      { id: 'a', n: 1, data: null },
      { id: 'b', n: 2.5, data: blob },
    ]);
    worker.answer = (r) => ({ kind: 'rows', id: r.id, columns: ['id'], values: [] });
    expect(await db.query('SELECT id FROM t WHERE false')).toEqual([]);
  });

  it('runs transactions with BEGIN and tells only its own listeners', async () => {
    const { db, worker } = await open();
    const heard = vi.fn();
    db.onChange(heard);
    await db.transaction(async (tx) => {
      await tx.exec('INSERT INTO tasks VALUES (1)');
      await tx.exec('UPDATE outbox SET x = 1');
    });
    expect(worker.requests.map((r) => r.sql)).toEqual(['BEGIN', 'INSERT INTO tasks VALUES (1)', 'UPDATE outbox SET x = 1', 'COMMIT']);
    expect(heard).toHaveBeenCalledTimes(1);
    expect([...heard.mock.calls[0]![0]]).toEqual(['tasks', 'outbox']);
  });

  describe('a body that queues statements without awaiting each', () => {
    const failing = (r: WorkerStatement): StatementReply =>
      r.sql.includes('missing')
        ? { kind: 'error', id: r.id, message: 'no such table: missing' }
        : { kind: 'rows', id: r.id, columns: [], values: [] };

    it('sends them in one message and runs none after the first that fails', async () => {
      const { db, worker } = await open();
      worker.answer = failing;
      const body = db.transaction((tx) =>
        Promise.all(
          ['INSERT INTO tasks VALUES (1)', 'INSERT INTO missing VALUES (2)', 'INSERT INTO tasks VALUES (3)'].map((sql) => tx.exec(sql)),
        ),
      );
      await expect(body).rejects.toThrow('no such table: missing');
      expect(worker.messages.map((m) => m.statements.length)).toEqual([1, 3, 1]);
      expect(worker.requests.map((r) => r.sql)).toEqual([
        'BEGIN',
        'INSERT INTO tasks VALUES (1)',
        'INSERT INTO missing VALUES (2)',
        'ROLLBACK',
      ]);
    });

    it('never sends what was queued before the body heard of a failure, but runs what it queues after', async () => {
      const { db, worker } = await open();
      worker.answer = failing;
      const heard = await db.transaction(async (tx) => {
        const first = tx.exec('INSERT INTO missing VALUES (1)');
        // A later task: the first statement is on its way, its reply not yet here.
        await new Promise((resolve) => setTimeout(resolve));
        const queuedMeanwhile = tx.exec('INSERT INTO tasks VALUES (2)');
        const outcomes = await Promise.allSettled([first, queuedMeanwhile]);
        await tx.exec('INSERT INTO tasks VALUES (3)');
        return outcomes.map((o) => (o.status === 'rejected' ? (o.reason as Error).message : 'ran'));
      });
      expect(heard).toEqual(['no such table: missing', 'no such table: missing']);
      expect(worker.requests.map((r) => r.sql)).toEqual([
        'BEGIN',
        'INSERT INTO missing VALUES (1)',
        'INSERT INTO tasks VALUES (3)',
        'COMMIT',
      ]);
    });
  });

  it('fails pending and later requests once the worker has died', async () => {
    const { db, worker } = await open();
    worker.silent = true;
    const pending = db.query('SELECT 1');
    const queued = db.query('SELECT 2');
    await new Promise((resolve) => setTimeout(resolve, 5));
    worker.dispatchEvent(Object.assign(new Event('error'), { message: 'worker crashed' }));
    await expect(pending).rejects.toBeInstanceOf(DatabaseWorkerStoppedError);
    await expect(queued).rejects.toThrow(/stopped working \(worker crashed\)/);
    await expect(db.exec('INSERT INTO tasks VALUES (1)')).rejects.toBeInstanceOf(DatabaseWorkerStoppedError);
    expect(worker.terminated).toBe(true);
  });
});
