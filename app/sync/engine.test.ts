import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openTestDatabase } from './testing/database';
import { AccountChangedError, createSyncEngine, type SyncEngine, type SyncEngineStatus, type TransportCallbacks } from './engine';
import type { DatabaseAdapter } from '../data/adapter';

let db: Awaited<ReturnType<typeof openTestDatabase>>;
beforeEach(async () => {
  db = await openTestDatabase();
});
afterEach(() => db.close());

interface FakeConnection {
  callbacks: TransportCallbacks;
  sent: Record<string, unknown>[];
  closed: boolean;
}

function harness(
  options: { failTransactions?: () => boolean; ownsData?: () => boolean; isOnline?: () => boolean; outboxReads?: Promise<void> } = {},
) {
  const connections: FakeConnection[] = [];
  const delays: number[] = [];
  let pending: (() => void) | undefined;
  const statuses: SyncEngineStatus[] = [];
  let revoked = 0;
  let ids = 0;
  const wrapped: DatabaseAdapter = {
    ...db,
    query: async (sql, params) => {
      if (options.outboxReads && sql.includes('FROM outbox')) await options.outboxReads;
      return db.query(sql, params);
    },
    exec: db.exec.bind(db),
    onChange: db.onChange.bind(db),
    transaction: (body) => {
      if (options.failTransactions?.()) return Promise.reject(new Error('database is broken'));
      return db.transaction(body);
    },
  };
  const engine: SyncEngine = createSyncEngine({
    db: wrapped,
    transport: {
      open(callbacks) {
        const connection: FakeConnection = { callbacks, sent: [], closed: false };
        connections.push(connection);
        return {
          send: (value) => connection.sent.push(value as Record<string, unknown>),
          sendBinary: () => {},
          close: () => (connection.closed = true),
        };
      },
    },
    timers: {
      after(ms, callback) {
        delays.push(ms);
        pending = callback;
        return () => {
          if (pending === callback) pending = undefined;
        };
      },
    },
    deviceId: 'd1',
    actor: 'u',
    schemaVersion: 1,
    now: () => 1700000000000,
    newId: () => `id${++ids}`,
    onRevoked: () => (revoked += 1),
    ownsData: options.ownsData,
    isOnline: options.isOnline,
  });
  engine.onStatus((s) => statuses.push(s));
  const current = () => connections[connections.length - 1];
  return {
    engine,
    connections,
    delays,
    statuses,
    revoked: () => revoked,
    current,
    fire: async () => {
      const callback = pending;
      pending = undefined;
      callback?.();
      await engine.settled();
    },
    hasPending: () => pending !== undefined,
    async deliver(message: unknown) {
      current().callbacks.onMessage(message);
      await engine.settled();
    },
    async open() {
      current().callbacks.onOpen();
      await engine.settled();
    },
    async close() {
      current().callbacks.onClose();
      await engine.settled();
    },
    sentTypes: () => current().sent.map((m) => m.type),
  };
}

const welcome = (headSeq = 0, afterSeq = 0) => ({ type: 'welcome', epoch: 'e1', headSeq, afterSeq });
const task = { id: 't1', created_at: 1, updated_at: 1, title: 'T' };

describe('sync engine', () => {
  it('settles a write once it has committed, while its push still waits', async () => {
    let release!: () => void;
    const h = harness({ outboxReads: new Promise<void>((resolve) => (release = resolve)) });
    await h.engine.start();
    h.current().callbacks.onOpen();
    h.current().callbacks.onMessage(welcome());
    await h.engine.write([{ table: 'tasks', row: task }]);
    expect(await db.query('SELECT title FROM tasks')).toEqual([{ title: 'T' }]);
    expect(h.sentTypes()).toEqual(['hello']);
    release();
    await h.engine.settled();
    expect(h.sentTypes()).toEqual(['hello', 'push']);
  });

  it('says hello, pushes after the welcome, and goes idle on the ack', async () => {
    const h = harness();
    await h.engine.start();
    await h.open();
    expect(h.current().sent[0]).toEqual({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    await h.engine.write([{ table: 'tasks', row: task }]);
    expect(h.sentTypes()).toEqual(['hello']);
    await h.deliver(welcome());
    const push = h.current().sent[1] as { type: string; changes: { id: string }[] };
    expect(push.type).toBe('push');
    // A write while the push is in flight waits for the ack.
    await h.engine.write([{ table: 'tasks', row: { id: 't1', title: 'again' } }]);
    expect(h.sentTypes()).toEqual(['hello', 'push']);
    await h.deliver({ type: 'ack', changeIds: push.changes.map((c) => c.id), adjusted: [], afterSeq: 0, seq: 3 });
    expect(h.sentTypes()).toEqual(['hello', 'push', 'push']);
    const second = h.current().sent[2] as { changes: { id: string }[] };
    await h.deliver({ type: 'ack', changeIds: second.changes.map((c) => c.id), adjusted: [], afterSeq: 3, seq: 4 });
    expect(h.engine.status()).toBe('idle');
    expect(h.statuses).toEqual(['connecting', 'syncing', 'idle']);
  });

  it('backs off 1 s, 2 s, 4 s while connections fail, and from 1 s again after progress', async () => {
    const h = harness();
    await h.engine.start();
    for (let i = 0; i < 3; i++) {
      await h.open();
      await h.close();
      await h.fire();
    }
    expect(h.delays).toEqual([1000, 2000, 4000]);
    await h.open();
    await h.deliver(welcome(2));
    await h.deliver({ type: 'changes', afterSeq: 0, seq: 2, changes: [] });
    await h.close();
    expect(h.delays.at(-1)).toBe(1000);
  });

  it('reports a closed connection as a failing service while the device has a network, as offline without one', async () => {
    let online = true;
    const h = harness({ isOnline: () => online });
    await h.engine.start();
    // The service never answers: the connection closes before it opens.
    await h.close();
    expect(h.engine.status()).toBe('error');
    await h.fire();
    await h.open();
    await h.close();
    expect(h.statuses).toEqual(['connecting', 'error', 'connecting', 'syncing', 'error']);
    online = false;
    await h.fire();
    await h.close();
    expect(h.engine.status()).toBe('offline');
  });

  it('keeps growing the back-off when the same message fails at every connection', async () => {
    let failing = false;
    const h = harness({ failTransactions: () => failing });
    await h.engine.start();
    for (let i = 0; i < 5; i++) {
      await h.open();
      failing = false;
      await h.deliver(welcome(4));
      failing = true;
      await h.deliver({ type: 'changes', afterSeq: 0, seq: 4, changes: [] });
      expect(h.engine.status()).toBe('error');
      await h.fire();
    }
    expect(h.delays).toEqual([1000, 2000, 4000, 8000, 16000]);
  });

  it('keeps pushing after a reject empties the push in flight', async () => {
    const h = harness();
    await h.engine.start();
    await h.open();
    await h.engine.write([{ table: 'tasks', row: task }]);
    await h.deliver(welcome());
    const push = h.current().sent[1] as { changes: { id: string; batchId: string }[] };
    await h.engine.write([{ table: 'tasks', row: { id: 't1', title: 'later' } }]);
    await h.deliver({
      type: 'reject',
      batches: [{ batchId: push.changes[0].batchId, changeIds: push.changes.map((c) => c.id), reason: 'no', missingRows: [] }],
      current: [],
      seq: 0,
    });
    expect(h.sentTypes()).toEqual(['hello', 'push', 'hello', 'push']);
  });

  it('ignores a welcome to an older hello, and repeats hello for changes that came before the welcome', async () => {
    const h = harness();
    await h.engine.start();
    await h.open();
    await h.engine.write([{ table: 'tasks', row: task }]);
    await h.deliver(welcome(5, 3));
    expect(h.sentTypes()).toEqual(['hello']);
    await h.deliver({ type: 'changes', afterSeq: 0, seq: 1, changes: [] });
    await h.deliver(welcome(5, 0));
    expect(h.sentTypes()).toEqual(['hello', 'hello', 'push']);
    await h.deliver({ type: 'changes', afterSeq: 3, seq: 5, changes: [] });
    expect(h.sentTypes()).toEqual(['hello', 'hello', 'push', 'hello']);
  });

  it('writes and applies nothing once another window signed out or switched accounts, and stops', async () => {
    let owns = true;
    const h = harness({ ownsData: () => owns });
    await h.engine.start();
    await h.open();
    await h.deliver(welcome(5));
    owns = false;
    await expect(h.engine.write([{ table: 'tasks', row: task }])).rejects.toBeInstanceOf(AccountChangedError);
    expect(await db.query('SELECT count(*) AS n FROM outbox')).toEqual([{ n: 0 }]);
    expect(h.engine.status()).toBe('offline');
    expect(h.current().closed).toBe(true);
    expect(h.hasPending()).toBe(false);

    // A message that was already on its way is dropped, not applied.
    const late = harness({ ownsData: () => owns });
    owns = true;
    await late.engine.start();
    await late.open();
    await late.deliver(welcome(5));
    owns = false;
    await late.deliver({ type: 'changes', afterSeq: 0, seq: 5, changes: [] });
    expect(await db.query("SELECT value FROM sync_state WHERE key = 'last_seq'")).toEqual([]);
    expect(late.engine.status()).toBe('offline');
    expect(late.hasPending()).toBe(false);
  });

  it('stops for good on revoked, even with a push in flight', async () => {
    const h = harness();
    await h.engine.start();
    await h.open();
    await h.engine.write([{ table: 'tasks', row: task }]);
    await h.deliver(welcome());
    await h.deliver({ type: 'revoked', extra: 1 });
    expect(h.revoked()).toBe(1);
    expect(h.engine.status()).toBe('offline');
    expect(h.current().closed).toBe(true);
    expect(h.hasPending()).toBe(false);
  });

  it('cancels the reconnect timer on stop', async () => {
    const h = harness();
    await h.engine.start();
    await h.close();
    expect(h.hasPending()).toBe(true);
    await h.engine.stop();
    expect(h.hasPending()).toBe(false);
    expect(h.connections.length).toBe(1);
  });

  it('never connects or writes with an empty device identifier', async () => {
    let opened = 0;
    const engine = createSyncEngine({
      db,
      transport: { open: () => (opened++, { send() {}, sendBinary() {}, close() {} }) },
      timers: { after: () => () => {} },
      deviceId: '',
      actor: 'u',
      schemaVersion: 1,
      now: Date.now,
      newId: () => 'x',
      onRevoked() {},
    });
    await engine.start();
    expect(engine.status()).toBe('error');
    expect(opened).toBe(0);
    await expect(engine.write([{ table: 'tasks', row: task }])).rejects.toThrow(/invalid device id/);
    expect(await db.query('SELECT * FROM tasks')).toEqual([]);
  });

  it('applies the rest of a message with an unreadable change, and keeps a report of the skipped one in the log', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reportError = vi.fn();
    vi.stubGlobal('reportError', reportError);
    try {
      const h = harness();
      await h.engine.start();
      await h.open();
      await h.deliver(welcome(5));
      const change = (over: Record<string, unknown>) => ({
        id: 'c1',
        table: 'tasks',
        rowId: 't1',
        column: 'title',
        value: 'T',
        hlc: '018bcfe56800-0000-d2',
        deviceId: 'd2',
        actor: 'u',
        batchId: 'b',
        ...over,
      });
      const changes = [
        change({ column: 'created_at', value: 1 }),
        change({ id: 'c2', hlc: 'not a clock' }),
        change({ id: 'c3', table: 'comments' }),
      ];
      // Before the welcome's catch-up point nothing is skipped for good yet: no report.
      await h.deliver({ type: 'changes', afterSeq: 3, seq: 5, changes });
      expect(reportError).not.toHaveBeenCalled();
      await h.deliver({ type: 'changes', afterSeq: 0, seq: 5, changes });
      expect(await db.query('SELECT id, created_at FROM tasks')).toEqual([{ id: 't1', created_at: 1 }]);
      expect(reportError).toHaveBeenCalledTimes(1);
      const report = reportError.mock.calls[0]![0] as Error;
      expect(report.name).toBe('UnreadableChangesError');
      expect(warn).toHaveBeenCalledWith(expect.stringMatching(/1 unreadable.*"changes".*5: changes c2 \(tasks\/t1\/title\)/));
      // The message still counts: the next hello starts after it.
      await h.close();
      await h.fire();
      await h.open();
      expect(h.current().sent[0]).toMatchObject({ type: 'hello', lastSeq: 5 });
    } finally {
      warn.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
