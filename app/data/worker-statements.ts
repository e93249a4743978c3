// How the database worker runs one statement on its SQLite database, and the
// answer it sends back: rows as one flat list of values with the column names
// once, or SQLite's message.
//
// Statements with parameters are the ones sent again and again (a row's
// upsert, an outbox entry, a read by id): they are compiled once and kept, the
// least recently used dropped first. Only a text of one statement is kept (a
// kept statement runs its first statement only). A kept statement that fails
// is dropped: it cannot be reset, and would fail every later use of its text.
import type { BindingSpec, Database, PreparedStatement } from '@sqlite.org/sqlite-wasm';
import type { SqlValue } from './adapter';
import type { StatementReply, WorkerStatement } from './worker-messages';
import { errorText } from '../platform/errors';

/** How many compiled statements the worker keeps. */
export const compiledKept = 64;

type ReplyValue = string | number | Uint8Array | null;

function replyValue(value: unknown): ReplyValue {
  if (typeof value === 'string' || typeof value === 'number') return value;
  if (typeof value === 'bigint') return Number(value);
  if (value instanceof Uint8Array) return value;
  return null;
}

/** True for a text without a second statement after a semicolon. */
function isOneStatement(sql: string): boolean {
  return !/;\s*\S/.test(sql);
}

export function statementRunner(db: Database): (statement: WorkerStatement) => StatementReply {
  const compiled = new Map<string, PreparedStatement>();
  const compiledFor = (sql: string): PreparedStatement => {
    let statement = compiled.get(sql);
    if (statement) compiled.delete(sql);
    else statement = db.prepare(sql);
    compiled.set(sql, statement);
    for (const [text, oldest] of compiled) {
      if (compiled.size <= compiledKept) break;
      compiled.delete(text);
      oldest.finalize();
    }
    return statement;
  };
  const runCompiled = (sql: string, params: readonly SqlValue[], columns: string[], values: ReplyValue[]): void => {
    const statement = compiledFor(sql);
    try {
      statement.bind([...params] as BindingSpec);
      if (statement.columnCount > 0) statement.getColumnNames(columns);
      while (statement.step()) for (const value of statement.get([])) values.push(replyValue(value));
      statement.reset(true);
    } catch (failure) {
      compiled.delete(sql);
      statement.finalize();
      throw failure;
    }
  };
  return ({ id, sql, params }) => {
    try {
      const columns: string[] = [];
      const values: ReplyValue[] = [];
      if (params.length > 0 && isOneStatement(sql)) {
        runCompiled(sql, params, columns, values);
      } else {
        db.exec({
          sql,
          bind: params.length > 0 ? ([...params] as SqlValue[]) : undefined,
          rowMode: 'array',
          columnNames: columns,
          callback: (row) => {
            for (const value of row as unknown[]) values.push(replyValue(value));
          },
        });
      }
      return { kind: 'rows', id, columns, values };
    } catch (failure) {
      return { kind: 'error', id, message: errorText(failure) };
    }
  };
}
