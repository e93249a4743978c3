import Database from 'better-sqlite3';
import { describe, expect, it } from 'vitest';
import { decodeBlobText, runStatement } from './statement-runner';

describe('statement runner of the test bridge', () => {
  const db = new Database(':memory:');
  db.exec('CREATE TABLE t (a)');

  it.each([
    ['INSERT INTO missing VALUES (1)', 'no such table: missing'],
    ['select nope from t', 'no such column: nope in select nope from t at offset 7'],
    ['select x.a from t', 'no such column: x.a in select x.a from t at offset 7'],
    ['select foo(1) from t', 'no such function: foo in select foo(1) from t at offset 7'],
    ['select a, from t', 'near "from": syntax error in select a, from t at offset 10'],
    ['  SELEC 1', 'near "SELEC": syntax error in   SELEC 1 at offset 2'],
    ['select * from t where', 'incomplete input'],
    ['select ?', 'Wrong number of parameters passed to query. Got 0, needed 1'],
  ])('%j fails with the bridge text', (sql, text) => {
    expect(() => runStatement(db, sql, [])).toThrow(text);
  });

  it('binds by position whatever the placeholder form', () => {
    expect(runStatement(db, 'select ?3 as c, ?1 as a', [1, 2, 3])).toEqual([{ a: 1, c: 3 }]);
    expect(runStatement(db, 'select :a as x, :b as y, :a as z', ['p', 'q'])).toEqual([{ x: 'p', y: 'q', z: 'p' }]);
    expect(runStatement(db, 'select typeof(?) as a, typeof(?) as b, typeof(?) as c', [true, 2, 2.5])).toEqual([
      { a: 'integer', b: 'integer', c: 'real' },
    ]);
    expect(runStatement(db, 'select 1 as x, 2 as x; garbage', [])).toEqual([{ x: 2 }]);
    expect(() => runStatement(db, 'select 1', [[1], {}])).toThrow('unsupported parameter array');
  });

  it.each([
    ['AQ==', [1]],
    ['AAE=', [0, 1]],
    ['', []],
    ['AQ', 'Invalid padding'],
    ['AR==', 'Invalid last symbol 82, offset 1.'],
    ['A===', 'Invalid symbol 61, offset 1.'],
    ['AA==AAAA', 'Invalid symbol 61, offset 2.'],
    ['AAAA=', 'Invalid symbol 61, offset 4.'],
    ['#AAA\n', 'Invalid symbol 10, offset 4.'],
    ['AAAAB', 'Invalid input length: 5'],
  ])('$blob %j', (text, expected) => {
    if (typeof expected === 'string') expect(() => decodeBlobText(text)).toThrow(expected);
    else expect([...decodeBlobText(text)]).toEqual(expected);
  });
});
