// Applying the service's changes through the engine, next to raw upserts of
// the same final rows on the same SQLite; and a fresh device catching up on a
// large account through the real service. The lines printed at the end come
// from sync/bench-report.mjs, which reads what this file records.
import { afterAll, bench, describe } from 'vitest';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { openSqliteAdapter } from '../support/sqlite-adapter';
import { startSyncService } from '../support/sync-service';
import { createSyncEngine, type SyncEngine } from '../../../app/sync/engine';
import { createSocketTransport, scriptTimers, type WebSocketLike } from '../../../app/sync/transport';
import { upsertRowSql } from '../../../app/data/catalogue';
import { seededRandom } from '../support/proxy';
import { type SyncChange } from '@quillory/protocol';
import type { DatabaseAdapter } from '../../../app/data/adapter';

const benchResultsFile = path.join(tmpdir(), 'quillory-sync-bench.json');
const dir = mkdtempSync(path.join(tmpdir(), 'quillory-sync-bench-'));
const W = Date.now() - 60_000;
const rowCount = 2000;
const changeCount = 10_000;
const columns = ['title', 'sort_key', 'rrule', 'due_date'];

function hlc(n: number) {
  return `${W.toString(16).padStart(12, '0')}-${(n % 0xffff).toString(16).padStart(4, '0')}-remote${Math.floor(n / 0xffff)}`;
}

/** 10,000 changes over 2,000 rows: every row's created_at, then random columns, in random order. */
function incomingChanges(): SyncChange[] {
  const random = seededRandom(42);
  const changes: SyncChange[] = [];
  const base = (i: number, rowId: string, column: string, value: string | number): SyncChange => ({
    id: `c${i}`,
    table: 'tasks',
    rowId,
    column,
    value,
    hlc: hlc(i),
    deviceId: 'remote',
    actor: 'u',
    batchId: `b${i}`,
  });
  for (let r = 0; r < rowCount; r++) changes.push(base(changes.length, `row-${r}`, 'created_at', W));
  while (changes.length < changeCount) {
    const r = Math.floor(random() * rowCount);
    const column = columns[Math.floor(random() * columns.length)];
    changes.push(base(changes.length, `row-${r}`, column, `value ${changes.length}`));
  }
  return changes;
}

const changes = incomingChanges();
const timings: Record<string, number[]> = { apply: [], raw: [], floor: [], catchUp: [] };
let run = 0;

type Callbacks = { onOpen(): void; onMessage(v: unknown): void; onBinary(b: Uint8Array): void; onClose(): void };

/** A service stand-in: opens at once; `deliver` hands the engine a message. */
function fakeService() {
  let callbacks: Callbacks | undefined;
  return {
    transport: {
      open(next: Callbacks) {
        callbacks = next;
        setTimeout(() => next.onOpen(), 0);
        return { send() {}, sendBinary() {}, close() {} };
      },
    },
    deliver(message: unknown) {
      callbacks!.onMessage(message);
    },
  };
}

/** An engine welcomed by the stand-in, with the 10,000 changes still to come. */
async function welcomedEngine(db: DatabaseAdapter) {
  const service = fakeService();
  const engine = engineOver(db, service.transport, 'bench');
  await engine.start();
  while (engine.status() !== 'syncing') await new Promise((resolve) => setTimeout(resolve, 1));
  service.deliver({ type: 'welcome', epoch: 'e', headSeq: 1, afterSeq: 0 });
  await engine.settled();
  return { engine, service };
}

function engineOver(db: DatabaseAdapter, transport: Parameters<typeof createSyncEngine>[0]['transport'], deviceId: string): SyncEngine {
  let ids = 0;
  return createSyncEngine({
    db,
    transport,
    timers: scriptTimers,
    deviceId,
    actor: 'u',
    schemaVersion: 1,
    now: Date.now,
    newId: () => `${deviceId}-${++ids}`,
    onRevoked() {},
  });
}

async function waitIdle(engine: SyncEngine) {
  while (engine.status() !== 'idle') await new Promise((resolve) => setTimeout(resolve, 1));
  await engine.settled();
}

describe('sync apply', () => {
  bench(
    'engine: apply 10,000 changes over 2,000 rows',
    async () => {
      const { adapter, raw } = await openSqliteAdapter(path.join(dir, `apply-${++run}.sqlite3`));
      const { engine, service } = await welcomedEngine(adapter);
      const start = performance.now();
      service.deliver({ type: 'changes', afterSeq: 0, seq: 1, changes });
      await engine.settled();
      timings.apply.push(performance.now() - start);
      if (engine.status() !== 'idle') throw new Error(`engine is ${engine.status()}`);
      await engine.stop();
      raw.close();
    },
    { iterations: 9, time: 0, warmupIterations: 1 },
  );

  bench(
    'raw upsert of the same 2,000 final rows',
    async () => {
      const source = await openSqliteAdapter(path.join(dir, `source-${++run}.sqlite3`));
      const { engine, service } = await welcomedEngine(source.adapter);
      service.deliver({ type: 'changes', afterSeq: 0, seq: 1, changes });
      await engine.settled();
      await engine.stop();
      const rows = source.raw.prepare('SELECT * FROM tasks').all() as Record<string, unknown>[];
      source.raw.close();
      const target = await openSqliteAdapter(path.join(dir, `raw-${++run}.sqlite3`));
      const start = performance.now();
      const prepared = new Map<string, { run(...params: unknown[]): unknown }>();
      target.raw.transaction(() => {
        for (const row of rows) {
          const statement = upsertRowSql('tasks', row);
          let sql = prepared.get(statement.sql);
          if (!sql) prepared.set(statement.sql, (sql = target.raw.prepare(statement.sql)));
          sql.run(...(statement.params as unknown[]));
        }
      })();
      timings.raw.push(performance.now() - start);
      target.raw.close();
      // The floor under both: one statement prepared before the clock starts,
      // bound once per row. It reads nothing and merges nothing.
      const floor = await openSqliteAdapter(path.join(dir, `floor-${++run}.sqlite3`));
      const columns = Object.keys(rows[0]!);
      const upsert = floor.raw.prepare(upsertRowSql('tasks', rows[0]!).sql);
      const floorStart = performance.now();
      floor.raw.transaction(() => {
        for (const row of rows) upsert.run(...columns.map((c) => row[c]));
      })();
      timings.floor.push(performance.now() - floorStart);
      floor.raw.close();
    },
    { iterations: 9, time: 0, warmupIterations: 1 },
  );
});

describe('sync catch-up', () => {
  bench(
    'fresh device catches up on 50,000 changes',
    async () => {
      const service = await startSyncService();
      const accountChanges: SyncChange[] = [];
      for (let r = 0; r < 10_000; r++) {
        for (const [c, column] of ['created_at', ...columns].entries()) {
          const n = accountChanges.length;
          accountChanges.push({
            id: `a${n}`,
            table: 'tasks',
            rowId: `row-${r}`,
            column,
            value: column === 'created_at' ? W : `v${n}`,
            hlc: hlc(n),
            deviceId: 'd0',
            actor: 'acc',
            batchId: `row-${r}`,
          });
          void c;
        }
      }
      const { SyncStore } = await import('../../../service/src/sync/store');
      new SyncStore(service.db).push('acc', 'd0', accountChanges, Date.now());
      const { adapter, raw } = await openSqliteAdapter(path.join(dir, `catchup-${++run}.sqlite3`));
      const engine = engineOver(
        adapter,
        createSocketTransport({
          resolveUrl: async () => service.socketUrl(service.mint('acc', 'fresh')),
          createSocket: (url) => new WebSocket(url) as unknown as WebSocketLike,
        }),
        'fresh',
      );
      const start = performance.now();
      await engine.start();
      await waitIdle(engine);
      timings.catchUp.push(performance.now() - start);
      const count = (raw.prepare('SELECT count(*) AS n FROM tasks').get() as { n: number }).n;
      if (count !== 10_000) throw new Error(`caught up on ${count} rows`);
      await engine.stop();
      raw.close();
      await service.close();
    },
    { iterations: 2, time: 0, warmupIterations: 0 },
  );
});

afterAll(() => {
  rmSync(dir, { recursive: true, force: true });
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;
  writeFileSync(
    benchResultsFile,
    JSON.stringify({
      applyMs: median(timings.apply),
      rawMs: median(timings.raw),
      floorMs: median(timings.floor),
      catchUpMs: median(timings.catchUp),
    }),
  );
});
