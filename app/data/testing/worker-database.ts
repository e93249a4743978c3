// The browser adapter over a stand-in for its database worker, for tests in
// Node: requests run on an in-memory SQLite the way the worker runs them (in
// order, up to the first failure) and are answered in a later task. Every
// request the page posts is kept, so a test can count the messages a write costs.
import Database from 'better-sqlite3';
import { openBrowserDatabase, type WorkerLike } from '../browser-adapter';
import { runInOrder, type StatementReply, type WorkerReply, type WorkerRequest } from '../worker-messages';
import { runStatement, type JsonValue } from './statement-runner';
import { errorText } from '../../platform/errors';
import type { DatabaseAdapter } from '../adapter';

class SqliteWorker extends EventTarget {
  readonly requests: WorkerRequest[] = [];
  readonly sqlite = new Database(':memory:');

  constructor() {
    super();
    setTimeout(() => this.reply({ kind: 'ready' }));
  }
  private reply(data: WorkerReply): void {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  postMessage(request: WorkerRequest): void {
    this.requests.push(request);
    const replies = runInOrder(request.statements, ({ id, sql, params }): StatementReply => {
      try {
        const rows = runStatement(this.sqlite, sql, params as JsonValue[]);
        const columns = rows.length > 0 ? Object.keys(rows[0]!) : [];
        return { kind: 'rows', id, columns, values: rows.flatMap((row) => columns.map((column) => row[column])) };
      } catch (failure) {
        return { kind: 'error', id, message: errorText(failure) };
      }
    });
    setTimeout(() => this.reply({ kind: 'replies', replies }));
  }
  terminate(): void {
    this.sqlite.close();
  }
}

export async function openWorkerTestDatabase(): Promise<{ db: DatabaseAdapter; worker: SqliteWorker }> {
  const worker = new SqliteWorker();
  const opened = await openBrowserDatabase({
    acquireLock: async () => true,
    createWorker: () => worker as unknown as WorkerLike,
    sleep: async () => undefined,
  });
  if (!opened.ok) throw new Error('the test database did not open');
  return { db: opened.db, worker };
}
