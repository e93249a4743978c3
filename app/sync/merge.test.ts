import { describe, expect, it } from 'vitest';
import { applyChange, applyChanges, newSyncedRow } from './merge';
import { type SyncChange, formatHlc } from '@quillory/protocol';
import { clockOf, clockText } from './clock-map';

const W = 1700000000000;
const hlc = (n: number, device = 'd1') => formatHlc({ wall: W, counter: n, deviceId: device });
const change = (over: Partial<SyncChange>): SyncChange => ({
  id: 'c',
  table: 'tasks',
  rowId: 't1',
  column: 'title',
  value: 'x',
  hlc: hlc(1),
  deviceId: 'd1',
  actor: 'u',
  batchId: 'b',
  ...over,
});

describe('clock maps', () => {
  it('reads tolerantly and writes sorted', () => {
    expect(clockOf({ clock: '{"b":"' + hlc(1) + '","a":"' + hlc(2) + '","n":5,"bad":"nope"}' })).toEqual({ b: hlc(1), a: hlc(2) });
    expect(clockOf({ clock: 7 })).toEqual({});
    expect(clockOf({ clock: '[1]' })).toEqual({});
    // A damaged map must not stop every later merge into the row.
    expect(clockOf({ clock: '{not json' })).toEqual({});
    expect(clockText({ z: hlc(1), a: hlc(2) })).toBe(`{"a":"${hlc(2)}","z":"${hlc(1)}"}`);
  });
});

describe('merging changes', () => {
  it('builds an absent row from the column defaults', () => {
    const row = newSyncedRow('tasks', 't1');
    expect(row).toMatchObject({ id: 't1', clock: '{}', title: '', repeat_from: 'due', reminders: '[]', done_at: null });
  });

  it('applies a newer value and ignores an equal or older one', () => {
    const first = applyChange(undefined, change({ hlc: hlc(5) }));
    expect(first.applied).toBe(true);
    const row = (first as { row: Record<string, unknown> }).row;
    expect(applyChange(row, change({ hlc: hlc(5), value: 'again' })).applied).toBe(false);
    expect(applyChange(row, change({ hlc: hlc(4), value: 'older' })).applied).toBe(false);
    const newer = applyChange(row, change({ hlc: hlc(6), value: 'newer' }));
    expect(newer).toMatchObject({ applied: true, row: { title: 'newer' } });
  });

  it('refuses a cell its column cannot hold, and columns outside the catalogue', () => {
    expect(applyChange(undefined, change({ column: 'title', value: null })).applied).toBe(false);
    expect(applyChange(undefined, change({ column: 'body_text', value: 'x' })).applied).toBe(false);
    expect(applyChange(undefined, change({ column: 'nonsense' })).applied).toBe(false);
    expect(applyChange(undefined, change({ column: 'done_at', value: null })).applied).toBe(true);
  });

  it('drops rows that never get a positive created_at, and keeps columns it does not know', () => {
    const rows = new Map<string, Record<string, unknown>>();
    const touched = applyChanges(rows, [
      change({ rowId: 'a', column: 'title', value: 'A' }),
      change({ rowId: 'b', column: 'title', value: 'B' }),
      change({ rowId: 'b', column: 'created_at', value: 10 }),
    ]);
    expect(touched.map((t) => t.id)).toEqual(['b']);
    expect(rows.has('tasks:a')).toBe(false);
    const kept = applyChanges(new Map([['tasks:t1', { id: 't1', created_at: 1, clock: '{}', extra: 'kept' }]]), [change({})]);
    expect(kept[0].row).toMatchObject({ extra: 'kept', title: 'x' });
  });
});
