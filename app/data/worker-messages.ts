// What the page and its database worker say to each other (browser-adapter.ts,
// sqlite-worker.ts). A request carries the statements the page queued in one
// turn; the reply carries one answer per statement, in the same order.
//
// A request's statements run in order, and the first that fails ends the
// request: the statements after it are not run and fail with its message. A
// transaction's body may queue its writes without waiting for each, and a
// failure can end the transaction inside the database (SQLite rolls back on
// some errors by itself): what was queued after it would otherwise run on its
// own and be committed, while the transaction that queued it fails.
import type { SqlValue } from './adapter';

export interface WorkerStatement {
  readonly id: number;
  readonly sql: string;
  readonly params: readonly SqlValue[];
}

export interface WorkerRequest {
  readonly statements: readonly WorkerStatement[];
}

export type StatementReply =
  | { readonly kind: 'rows'; readonly id: number; readonly columns: readonly string[]; readonly values: readonly unknown[] }
  | { readonly kind: 'error'; readonly id: number; readonly message: string };

export type WorkerReply =
  | { readonly kind: 'ready' }
  | { readonly kind: 'failed'; readonly message: string; readonly isLocked: boolean }
  | { readonly kind: 'replies'; readonly replies: readonly StatementReply[] };

/** Runs a request's statements in order, up to the first that fails (see above). */
export function runInOrder(statements: readonly WorkerStatement[], run: (statement: WorkerStatement) => StatementReply): StatementReply[] {
  const replies: StatementReply[] = [];
  let failed: string | undefined;
  for (const statement of statements) {
    const reply: StatementReply = failed === undefined ? run(statement) : { kind: 'error', id: statement.id, message: failed };
    if (reply.kind === 'error') failed = reply.message;
    replies.push(reply);
  }
  return replies;
}
