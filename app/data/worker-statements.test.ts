import { describe, expect, it } from 'vitest';
import sqlite3InitModule from '@sqlite.org/sqlite-wasm';
import { compiledKept, statementRunner } from './worker-statements';
import type { WorkerStatement } from './worker-messages';

async function openRunner() {
  const sqlite3 = await sqlite3InitModule();
  const db = new sqlite3.oo1.DB(':memory:');
  db.exec('CREATE TABLE tasks (id text PRIMARY KEY, title text)');
  let id = 0;
  const run = statementRunner(db);
  return (sql: string, params: WorkerStatement['params'] = []) => run({ id: ++id, sql, params });
}

describe('the worker running a statement', () => {
  it('answers the same whether a statement was compiled and kept or run once', async () => {
    const run = await openRunner();
    const insert = 'INSERT INTO tasks (id, title) VALUES (?, ?)';
    expect(run(insert, ['a', 'A'])).toMatchObject({ kind: 'rows', columns: [], values: [] });
    expect(run(insert, ['b', null])).toMatchObject({ kind: 'rows', columns: [], values: [] });
    const read = 'SELECT id, title FROM tasks WHERE id IN (?, ?) ORDER BY id';
    expect(run(read, ['a', 'b'])).toMatchObject({ columns: ['id', 'title'], values: ['a', 'A', 'b', null] });
    expect(run(read, ['b', 'x'])).toMatchObject({ columns: ['id', 'title'], values: ['b', null] });
    expect(run('SELECT count(*) AS n FROM tasks')).toMatchObject({ columns: ['n'], values: [2] });
    // Two statements in one text both run, as they always have.
    run("INSERT INTO tasks VALUES ('c', ?); INSERT INTO tasks VALUES ('d', 'D')", ['C']);
    expect(run('SELECT id FROM tasks WHERE id > ? ORDER BY id', ['b'])).toMatchObject({ values: ['c', 'd'] });
  });

  it("reports SQLite's message, and a text that failed once runs again", async () => {
    const run = await openRunner();
    const insert = 'INSERT INTO tasks (id, title) VALUES (?, ?)';
    run(insert, ['a', 'A']);
    expect(run(insert, ['a', 'again'])).toMatchObject({
      kind: 'error',
      message: expect.stringContaining('UNIQUE constraint failed: tasks.id'),
    });
    expect(run(insert, ['b', 'B'])).toMatchObject({ kind: 'rows' });
    expect(run(insert, ['c', 'C', 'x'])).toMatchObject({ kind: 'error', message: 'Bind index 3 is out of range.' });
    expect(run(insert, ['c', 'C'])).toMatchObject({ kind: 'rows' });
    expect(run('SELECT count(*) AS n FROM tasks')).toMatchObject({ values: [3] });
  });

  it('keeps working past the number of statements it keeps', async () => {
    const run = await openRunner();
    for (let n = 0; n <= compiledKept * 2; n++) run(`INSERT INTO tasks (id, title) VALUES (?, '${n}')`, [`t${n}`]);
    expect(run('SELECT title FROM tasks WHERE id = ?', ['t0'])).toMatchObject({ values: ['0'] });
    expect(run("INSERT INTO tasks (id, title) VALUES (?, '0')", ['again'])).toMatchObject({ kind: 'rows' });
  });
});
