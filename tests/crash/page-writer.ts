// Runs inside the real program's main window (injected by crash-trials.mjs):
// the interface's own desktop adapter and sync engine over the window's real
// database bridge. A burst writes tasks as fast as the engine takes them and
// records each write whose promise resolved; the harness reads that record and
// kills the program at once. After the restart `verify` looks for every write
// recorded before the kill, and `sync` lets the outbox drain to the service.
import { openDesktopDatabase } from '../../app/data/desktop-adapter';
import type { DatabaseAdapter } from '../../app/data/adapter';
import { createSyncEngine, syncSchemaVersion, type SyncEngine } from '../../app/sync/engine';
import { createSocketTransport, scriptTimers } from '../../app/sync/transport';

const counterId = 'crash-counter';

interface Writer {
  db: DatabaseAdapter;
  engine: SyncEngine;
  committed: string[];
  counter: number;
  running: boolean;
  failure?: string;
}

let writer: Writer | undefined;
/** The sync socket's address, once `sync` gave one. */
let serviceUrl: string | undefined;

async function ready(options: { deviceId: string; actor: string }): Promise<Writer> {
  if (writer) return writer;
  const db = await openDesktopDatabase();
  const engine = createSyncEngine({
    db,
    transport: createSocketTransport({
      resolveUrl: async () => {
        if (!serviceUrl) throw new Error('no service');
        return serviceUrl;
      },
    }),
    timers: scriptTimers,
    deviceId: options.deviceId,
    actor: options.actor,
    schemaVersion: syncSchemaVersion,
    now: Date.now,
    newId: () => crypto.randomUUID(),
    onRevoked: () => {},
  });
  writer = { db, engine, committed: [], counter: 0, running: false };
  return writer;
}

/** Writes until stopped (by the kill): new tasks, and now and then the counter task's next title. */
async function burst(options: { deviceId: string; actor: string; prefix: string }): Promise<void> {
  const w = await ready(options);
  w.running = true;
  const now = Date.now();
  for (let n = 0; w.running; n++) {
    try {
      if (n % 5 === 4) {
        w.counter += 1;
        const title = `${options.prefix} ${w.counter}`;
        await w.engine.write([{ table: 'tasks', row: { id: counterId, created_at: now, updated_at: Date.now(), title } }]);
        w.committed.push(`counter:${title}`);
      } else {
        const id = `${options.prefix}-${n}`;
        await w.engine.write([{ table: 'tasks', row: { id, created_at: now, updated_at: now, title: id, sort_key: String(n) } }]);
        w.committed.push(`task:${id}`);
      }
    } catch (error) {
      w.failure = String(error);
      w.running = false;
    }
  }
}

async function verify(options: { deviceId: string; actor: string; committed: string[] }) {
  const w = await ready(options);
  const integrity = await w.db.query('PRAGMA integrity_check');
  const missing: string[] = [];
  const ids = options.committed.filter((c) => c.startsWith('task:')).map((c) => c.slice(5));
  const stored = new Set<string>();
  for (let i = 0; i < ids.length; i += 500) {
    const part = ids.slice(i, i + 500);
    const rows = await w.db.query(`SELECT id, title FROM tasks WHERE id IN (${part.map(() => '?').join(', ')})`, part);
    for (const row of rows) if (row.title === row.id) stored.add(String(row.id));
  }
  for (const id of ids) if (!stored.has(id)) missing.push(id);
  // The counter's title may be later than the last one recorded, never earlier.
  const lastCounter = options.committed
    .filter((c) => c.startsWith('counter:'))
    .at(-1)
    ?.slice(8);
  const counterRow = (await w.db.query('SELECT title FROM tasks WHERE id = ?', [counterId]))[0];
  const counterTitle = typeof counterRow?.title === 'string' ? counterRow.title : undefined;
  const numberOf = (title: string | undefined) => Number(title?.split(' ').at(-1) ?? -1);
  if (
    lastCounter !== undefined &&
    (counterTitle?.split(' ')[0] !== lastCounter.split(' ')[0] || numberOf(counterTitle) < numberOf(lastCounter))
  ) {
    // A title of a later burst (another prefix) is as good: it was written after.
    if (!counterTitle || counterTitle.split(' ')[0] <= lastCounter.split(' ')[0])
      missing.push(`counter ${lastCounter} (found ${counterTitle})`);
  }
  const outbox = Number((await w.db.query('SELECT count(*) AS n FROM outbox'))[0]?.n ?? 0);
  return { integrity: integrity.map((r) => Object.values(r)[0]).join(' '), missing, outbox };
}

/** Connects the engine to the service and waits until the outbox is empty and the engine idle. */
async function sync(options: { deviceId: string; actor: string; url: string; timeoutMs: number }) {
  serviceUrl = options.url;
  const w = await ready(options);
  await w.engine.start();
  const deadline = Date.now() + options.timeoutMs;
  for (;;) {
    const outbox = Number((await w.db.query('SELECT count(*) AS n FROM outbox'))[0]?.n ?? 0);
    if (outbox === 0 && w.engine.status() === 'idle') return { outbox, status: w.engine.status() };
    if (Date.now() > deadline) return { outbox, status: w.engine.status() };
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

(globalThis as { __crashWriter?: unknown }).__crashWriter = {
  burst,
  verify,
  sync,
  committed: () => ({ committed: writer?.committed ?? [], running: writer?.running ?? false, failure: writer?.failure }),
};
