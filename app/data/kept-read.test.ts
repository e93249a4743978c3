import { describe, expect, it } from 'vitest';
import type { ChangeListener, DatabaseAdapter } from './adapter';
import { KeptRead } from './kept-read';

/** A database that only hands out change notices, sent with `notify`. */
function noticeOnly() {
  const listeners: ChangeListener[] = [];
  const db = { onChange: (listener: ChangeListener) => (listeners.push(listener), () => {}) } as unknown as DatabaseAdapter;
  const notify = (table: string, ids?: string[]) => {
    for (const hear of listeners) hear(new Set([table]), ids === undefined ? undefined : new Map([[table, new Set(ids)]]));
  };
  return { db, notify };
}

describe('KeptRead', () => {
  it('names to the next read the rows changed since the kept read began, in flight included', () => {
    const { db, notify } = noticeOnly();
    const reads = new KeptRead<string>(['tasks']);
    const { mark } = reads.begin(db, 'today');
    notify('tasks', ['a']);
    reads.keep(db, mark, 'today', 'first');
    notify('tasks', ['b']);
    notify('notes', ['c']);
    const next = reads.begin(db, 'today');
    expect(next.last?.value).toBe('first');
    expect([...(next.last?.changed.get('tasks') ?? [])]).toEqual(['a', 'b']);
  });

  it('keeps the read that began last, whatever order they finish in', () => {
    const { db } = noticeOnly();
    const reads = new KeptRead<string>(['tasks']);
    const early = reads.begin(db, 'today').mark;
    const late = reads.begin(db, 'today').mark;
    reads.keep(db, late, 'today', 'late');
    reads.keep(db, early, 'today', 'early');
    expect(reads.begin(db, 'today').last?.value).toBe('late');
  });

  it.each([
    ['a change that names no rows', (notify: (table: string, ids?: string[]) => void) => notify('tasks'), 'today'],
    [
      'more changed rows than a read names',
      (notify: (table: string, ids?: string[]) => void) =>
        notify(
          'tasks',
          Array.from({ length: 501 }, (_, i) => `t${i}`),
        ),
      'today',
    ],
    ['another key', () => {}, 'tomorrow'],
  ])('starts from nothing after %s', (_what, change, key) => {
    const { db, notify } = noticeOnly();
    const reads = new KeptRead<string>(['tasks']);
    const { mark } = reads.begin(db, 'today');
    reads.keep(db, mark, 'today', 'first');
    change(notify);
    expect(reads.isKept(db, key)).toBe(false);
    expect(reads.begin(db, key).last).toBeUndefined();
  });
});
