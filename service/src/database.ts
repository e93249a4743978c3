// The service's one SQLite connection and how its work waits for a lock.
//
// better-sqlite3 runs every statement on the event loop, so SQLite's own busy
// handler would hold every account while another process keeps the file
// locked. The connection therefore never waits inside SQLite (busy_timeout 0):
// a statement that finds the file locked fails at once with SQLITE_BUSY, and
// the caller tries its whole unit of work again after a pause on a timer,
// while the event loop answers everyone else. Units of work are transactions
// (or single statements), so a failed attempt leaves nothing behind.
//
// While the service starts nothing else is waiting, so migrations may wait
// inside SQLite; `startService` turns that off once it is ready to serve.
//
// Commits are synchronous=FULL: an acknowledged change is on the disk before
// the acknowledgement leaves, also across a power loss.
import Database from 'better-sqlite3';
import path from 'node:path';
import { inDataFolder } from './config.js';

export const DATABASE_FILE = 'service.sqlite3';

/** How long one unit of work may wait for another process's lock before it fails. */
export const BUSY_DEADLINE_MS = 5000;
const FIRST_PAUSE_MS = 10;
const LONGEST_PAUSE_MS = 200;

export function openServiceDatabase(dataDir: string): Database.Database {
  return inDataFolder(dataDir, () => {
    const db = new Database(path.join(dataDir, DATABASE_FILE));
    try {
      db.pragma('journal_mode = WAL');
      db.pragma('synchronous = FULL');
      db.pragma(`busy_timeout = ${BUSY_DEADLINE_MS}`);
      return db;
    } catch (err) {
      db.close();
      throw err;
    }
  });
}

/** The file was locked by another connection (SQLITE_BUSY and its extended codes, SQLITE_LOCKED). */
/** From now on a locked file fails a statement at once (see `whenUnlocked`). */
export function stopWaitingInside(db: Database.Database): void {
  db.pragma('busy_timeout = 0');
}

export function isBusy(err: unknown): boolean {
  const code = (err as { code?: unknown } | null)?.code;
  return typeof code === 'string' && /^SQLITE_(BUSY|LOCKED)/.test(code);
}

/** Still locked after the deadline. */
export class DatabaseBusyError extends Error {
  override readonly name = 'DatabaseBusyError';
  constructor() {
    super('the database stayed locked by another process');
  }
}

/**
 * Runs `work` until it does not fail for a lock, pausing on a timer between
 * attempts. `onWait` hears of the first pause. Fails with `DatabaseBusyError`
 * after the deadline; any other failure is passed on at once.
 */
export async function whenUnlocked<T>(work: () => T | Promise<T>, options: { onWait?: () => void; deadlineMs?: number } = {}): Promise<T> {
  const deadline = Date.now() + (options.deadlineMs ?? BUSY_DEADLINE_MS);
  let pause = FIRST_PAUSE_MS;
  for (let attempt = 0; ; attempt++) {
    try {
      return await work();
    } catch (err) {
      if (!isBusy(err)) throw err;
      if (Date.now() >= deadline) throw new DatabaseBusyError();
      if (attempt === 0) options.onWait?.();
    }
    await new Promise((resolve) => setTimeout(resolve, pause));
    pause = Math.min(pause * 2, LONGEST_PAUSE_MS);
  }
}
