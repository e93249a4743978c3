import { describe, expect, it } from 'vitest';
import { syncedColumns, syncedTables } from '@quillory/protocol';
import { deleteRowSql, getColumnSpec, getTableSpec, placeholders, selectByIdsSql, upsertRowSql } from './catalogue';

describe('table catalogue', () => {
  it('lists the areas columns', () => {
    const spec = getTableSpec('areas');
    expect(spec.storedColumns).toEqual([
      'id',
      'created_at',
      'updated_at',
      'deleted_at',
      'source',
      'external_id',
      'clock',
      'name',
      'color',
      'sort_key',
    ]);
    expect(spec.columns).toEqual([
      { name: 'created_at', kind: 'integer', isNullable: false, defaultValue: 0 },
      { name: 'updated_at', kind: 'integer', isNullable: false, defaultValue: 0 },
      { name: 'deleted_at', kind: 'integer', isNullable: true, defaultValue: null },
      { name: 'source', kind: 'text', isNullable: false, defaultValue: 'local' },
      { name: 'external_id', kind: 'text', isNullable: true, defaultValue: null },
      { name: 'name', kind: 'text', isNullable: false, defaultValue: '' },
      { name: 'color', kind: 'text', isNullable: false, defaultValue: 'gray' },
      { name: 'sort_key', kind: 'text', isNullable: false, defaultValue: '' },
    ]);
  });

  it('finds synced columns only', () => {
    expect(getColumnSpec('events', 'reminders')).toEqual({ name: 'reminders', kind: 'json', isNullable: false, defaultValue: '[]' });
    expect(getColumnSpec('notes', 'body_text')).toBeUndefined();
    expect(getTableSpec('notes').storedColumns.at(-1)).toBe('body_text');
    expect(() => getColumnSpec('outbox', 'id')).toThrow('unknown table outbox');
  });

  it('stores exactly the columns that travel, each as the kind the service accepts', () => {
    for (const table of syncedTables) {
      const stored = getTableSpec(table).columns.map((c) => [c.name, c.kind === 'integer' ? 'integer' : 'text', c.isNullable]);
      const wire = Object.entries(syncedColumns[table]).map(([name, rule]) => [name, rule.kind, rule.isNullable]);
      expect(stored.sort(), table).toEqual(wire.sort());
    }
  });

  it('builds the row statements', () => {
    expect(placeholders(0)).toBe('');
    expect(placeholders(1)).toBe('?');
    expect(selectByIdsSql('tasks', ['a', 'b', 'c'])).toEqual({ sql: 'SELECT * FROM tasks WHERE id IN (?, ?, ?)', params: ['a', 'b', 'c'] });
    expect(upsertRowSql('tasks', { title: 'T', id: 'x', nonsense: 1 })).toEqual({
      sql: 'INSERT INTO tasks (id, title) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET title = excluded.title',
      params: ['x', 'T'],
    });
    expect(upsertRowSql('notes', { id: 'n', deleted_at: undefined }).params).toEqual(['n', null]);
    expect(() => upsertRowSql('outbox', { id: 'x' })).toThrow('unknown table outbox');
    expect(upsertRowSql('areas', { id: 'a' }).sql).toBe('INSERT INTO areas (id) VALUES (?) ON CONFLICT(id) DO NOTHING');
    expect(deleteRowSql('links', 'l1')).toEqual({ sql: 'DELETE FROM links WHERE id = ?', params: ['l1'] });
  });
});
