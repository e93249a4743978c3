import { describe, expect, it } from 'vitest';
import Database from 'better-sqlite3';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { malformedTextReason, type SyncChange } from '@quillory/protocol';
import { maxIdLength, maxTextValueLength } from './limits.js';
import { SyncStore } from './store.js';

const W = 1700000000000;
const hlc = (n: number, device = 'd1', wall = W) => `${wall.toString(16).padStart(12, '0')}-${n.toString(16).padStart(4, '0')}-${device}`;
let ids = 0;
const change = (over: Partial<SyncChange> = {}): SyncChange => ({
  id: `c${++ids}`,
  table: 'tasks',
  rowId: 't1',
  column: 'title',
  value: 'x',
  hlc: hlc(1),
  deviceId: 'd1',
  actor: 'someone',
  batchId: 'b1',
  ...over,
});

const memory = () => new SyncStore(new Database(':memory:'));

describe('service sync store', () => {
  it('keeps the newer value per cell and reports older pushes as adjusted', () => {
    const store = memory();
    const first = store.push('acc', 'd1', [change({ hlc: hlc(5), value: 'new' })], W);
    expect(first).toMatchObject({ afterSeq: 0, seq: 1, adjusted: [], rejected: [] });
    expect(first.logged[0]).toMatchObject({ deviceId: 'd1', actor: 'acc' });
    const older = change({ hlc: hlc(3, 'd2'), value: 'old' });
    const second = store.push('acc', 'd2', [older], W);
    expect(second.acceptedIds).toEqual([older.id]);
    expect(second.adjusted).toEqual([
      { changeId: older.id, cell: { table: 'tasks', rowId: 't1', column: 'title', value: 'new', hlc: hlc(5) } },
    ]);
    expect(second).toMatchObject({ afterSeq: 1, seq: 1, logged: [] });
    const again = change({ hlc: hlc(5), value: 'new' });
    expect(store.push('acc', 'd1', [again], W)).toMatchObject({ acceptedIds: [again.id], adjusted: [], logged: [] });
  });

  it("answers a push of an equal clock with another value with the cell's value, whichever device the clock names", () => {
    const store = memory();
    store.push('acc', 'd1', [change({ hlc: hlc(4), value: 'real' })], W);
    // d2 offers d1's clock again (as after a lost history) and once with a value d1 never wrote.
    const same = change({ hlc: hlc(4), value: 'real' });
    const forged = change({ hlc: hlc(4), value: 'forged' });
    const outcome = store.push('acc', 'd2', [same, forged], W);
    expect(outcome).toMatchObject({ acceptedIds: [same.id, forged.id], rejected: [], logged: [], seq: 1 });
    expect(outcome.adjusted).toEqual([
      { changeId: forged.id, cell: { table: 'tasks', rowId: 't1', column: 'title', value: 'real', hlc: hlc(4) } },
    ]);
    expect(store.cell('acc', 'tasks', 't1', 'title').value).toBe('real');
    // A newer clock of another device is news: a device that heard it offers it again after a lost history.
    const heard = change({ hlc: hlc(5, 'd3'), value: 'newer' });
    expect(store.push('acc', 'd2', [heard], W).logged).toEqual([{ ...heard, deviceId: 'd2', actor: 'acc' }]);
  });

  it('refuses, cell by cell, values that no device could store', () => {
    const store = memory();
    store.push('acc', 'd1', [change({ column: 'title', value: 'kept', hlc: hlc(1) })], W);
    const bad = [
      change({ column: 'title', value: null, hlc: hlc(2) }),
      change({ column: 'created_at', value: 'soon' }),
      change({ column: 'sort_key', hlc: hlc(0, 'd1', W + 48 * 3600_000) }),
      change({ column: 'sort_key', hlc: '018BCFE56800-0000-d1' }),
      change({ column: 'body_text' }),
    ];
    const good = change({ column: 'due_date', value: null });
    const outcome = store.push('acc', 'd1', [...bad, good], W);
    expect(outcome.acceptedIds).toEqual([good.id]);
    expect(outcome.rejected).toEqual([
      { batchId: 'b1', changeIds: bad.map((c) => c.id), reason: 'null in a required column', missingRows: [] },
    ]);
    expect(outcome.current[0]).toEqual({ table: 'tasks', rowId: 't1', column: 'title', value: 'kept', hlc: hlc(1) });
    expect(store.cell('acc', 'tasks', 't1', 'title').value).toBe('kept');
  });

  it('answers every pushed change id, and keeps only the fields of a change', () => {
    const store = memory();
    const without = (key: keyof SyncChange, c = change()) => Object.fromEntries(Object.entries(c).filter(([k]) => k !== key));
    const malformed: [string, unknown][] = [
      ['unknown table', { ...change(), table: 'comments' }],
      ['object value', { ...change(), value: { nested: 1 } }],
      ['boolean value', { ...change(), value: true }],
      ['no row id', without('rowId')],
      ['no clock', without('hlc')],
      ['no batch', without('batchId')],
      ['numeric batch', { ...change(), batchId: 7 }],
      ['empty row id', change({ rowId: '' })],
      ['long row id', change({ rowId: 'r'.repeat(maxIdLength + 1) })],
      ['long id', change({ id: 'i'.repeat(maxIdLength + 1) })],
      ['empty id', change({ id: '' })],
    ];
    const refused: [string, SyncChange, string][] = [
      ['fraction in an integer column', change({ column: 'created_at', value: 1.5 }), 'not an integer'],
      ['number past 2^53', change({ column: 'due_at', value: 2 ** 53 }), 'not an integer'],
      ['value too long', change({ value: 'x'.repeat(maxTextValueLength + 1) }), 'value too long'],
      ['clock too long', change({ hlc: hlc(1, 'd'.repeat(maxIdLength + 1)) }), 'invalid clock'],
      ['lone high surrogate', change({ value: 'half an emoji \ud83d' }), malformedTextReason],
      ['lone low surrogate', change({ column: 'due_tz', value: '\ude00' }), malformedTextReason],
    ];
    const kept = { ...change({ rowId: 'kept' }), extra: 'not a field', deviceId: 'forged', actor: 'forged' };
    const pushed = [...malformed.map(([, c]) => c), ...refused.map(([, c]) => c), kept, { id: 5 }, 'text', null];

    const outcome = store.push('acc', 'd1', pushed, W);
    const answered = [...outcome.acceptedIds, ...outcome.rejected.flatMap((b) => b.changeIds)].sort();
    const named = pushed.flatMap((c) => (typeof (c as { id?: unknown })?.id === 'string' ? [(c as { id: string }).id] : [])).sort();
    expect(answered).toEqual(named);
    expect(outcome.acceptedIds).toEqual([kept.id]);
    for (const [name, c, reason] of refused) expect([name, store.push('acc', 'd1', [c], W).rejected[0]?.reason]).toEqual([name, reason]);
    expect(store.changesAfter('acc', 0).map((c) => c.change)).toEqual([
      { ...change({ id: kept.id, rowId: 'kept' }), deviceId: 'd1', actor: 'acc' },
    ]);
    expect(outcome.logged).toEqual([{ ...change({ id: kept.id, rowId: 'kept' }), deviceId: 'd1', actor: 'acc' }]);
  });

  it('purges rows for good: their log entries go and later pushes name them missing', () => {
    const store = memory();
    store.push('acc', 'd1', [change({ rowId: 'gone' }), change({ rowId: 'stays' })], W);
    expect(store.purge('acc', [{ table: 'tasks', id: 'gone' }])).toEqual([{ table: 'tasks', id: 'gone' }]);
    expect(store.changesAfter('acc', 0).map((c) => c.change.rowId)).toEqual(['stays']);
    expect(store.purgedAfter('acc', 2)).toEqual([{ table: 'tasks', id: 'gone' }]);
    expect(store.purgedAfter('acc', 3)).toEqual([]);
    const outcome = store.push('acc', 'd1', [change({ rowId: 'gone', hlc: hlc(9) })], W);
    expect(outcome.rejected[0].missingRows).toEqual([{ table: 'tasks', rowId: 'gone' }]);
  });

  it("removes a purged note's document with its row, also one an older service kept after the purge", () => {
    const db = new Database(':memory:');
    const store = new SyncStore(db);
    const body = new Uint8Array([1, 2, 3]);
    for (const noteId of ['gone', 'stays']) store.appendNoteUpdate('acc', noteId, body);
    store.purge('acc', [{ table: 'notes', id: 'gone' }]);
    expect(store.noteUpdates('acc', 'gone')).toEqual([]);
    expect(store.noteUpdates('acc', 'stays')).toHaveLength(1);
    expect(store.isPurged('acc', 'notes', 'gone')).toBe(true);
    // What an older service left behind goes when the file is opened.
    store.appendNoteUpdate('acc', 'gone', body);
    expect(new SyncStore(db).noteUpdates('acc', 'gone')).toEqual([]);
    expect(store.noteUpdates('acc', 'stays')).toHaveLength(1);
  });

  it("counts a row's time in the trash from when the service received its deletion, whatever the device wrote", () => {
    const day = 24 * 3600_000;
    const store = memory();
    // t1 from a device a month slow, t2 from one a month fast, both received at W.
    store.push(
      'acc',
      'd1',
      [change({ column: 'deleted_at', value: W - 31 * day }), change({ rowId: 't2', column: 'deleted_at', value: W + 31 * day })],
      W,
    );
    store.push('acc', 'd1', [change({ rowId: 't3', column: 'deleted_at', value: W - 31 * day })], W + 10 * day);
    expect(store.deletedBefore('acc', W)).toEqual([]);
    expect(
      store
        .deletedBefore('acc', W + 1)
        .map((r) => r.id)
        .sort(),
    ).toEqual(['t1', 't2']);
  });

  it('takes the written time for cells an older service stored without a receive time, and keeps them across the upgrade', () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'sync-store-'));
    const db = new Database(path.join(dir, 'old.sqlite3'));
    db.exec(`CREATE TABLE sync_cells (account_id TEXT NOT NULL, tbl TEXT NOT NULL, row_id TEXT NOT NULL, col TEXT NOT NULL,
      value, hlc TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (account_id, tbl, row_id, col)) WITHOUT ROWID`);
    db.prepare("INSERT INTO sync_cells VALUES ('acc', 'tasks', 'old', 'deleted_at', 100, ?, 1)").run(hlc(1));
    const store = new SyncStore(db);
    store.push('acc', 'd1', [change({ column: 'deleted_at', value: 100 })], W);
    expect(store.deletedBefore('acc', 500)).toEqual([{ table: 'tasks', id: 'old' }]);
    expect(store.cell('acc', 'tasks', 'old', 'deleted_at')).toMatchObject({ value: 100, hlc: hlc(1) });
    db.close();
  });

  it('keeps its history across a restart, and a lost history gets a new epoch', () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'sync-store-'));
    const file = path.join(dir, 's.sqlite3');
    let db = new Database(file);
    const first = new SyncStore(db).head('acc');
    new SyncStore(db).push('acc', 'd1', [change()], W);
    db.close();
    db = new Database(file);
    expect(new SyncStore(db).head('acc')).toEqual({ epoch: first.epoch, headSeq: 1 });
    db.close();
    const other = new SyncStore(new Database(path.join(dir, 'new.sqlite3'))).head('acc');
    expect(other.epoch).not.toBe(first.epoch);
    expect(other.headSeq).toBe(0);
  });

  it('marks each number by the head that covers it, so that a copy which took other changes since gives other marks', () => {
    const db = new Database(':memory:');
    const store = new SyncStore(db);
    const first = store.push('acc', 'd1', [change({ rowId: 'a' }), change({ rowId: 'b' })], W);
    expect(first.seq).toBe(2);
    expect(store.markAt('acc', 1)).toBe(first.seqMark);
    expect(store.markAt('acc', 2)).toBe(first.seqMark);
    expect([store.markAt('acc', 0), store.markAt('acc', 3)]).toEqual([undefined, undefined]);
    // A push that logs nothing keeps the head, and its mark.
    expect(store.push('acc', 'd1', [change({ rowId: 'a' })], W).seqMark).toBe(first.seqMark);
    const restored = new SyncStore(new Database(db.serialize()));
    const lost = store.push('acc', 'd1', [change({ rowId: 'c', hlc: hlc(2) })], W);
    const other = restored.push('acc', 'd3', [change({ rowId: 'd', hlc: hlc(3) })], W);
    expect(other.seq).toBe(lost.seq);
    expect(restored.markAt('acc', 3)).not.toBe(store.markAt('acc', 3));
    expect(restored.markAt('acc', 2)).toBe(store.markAt('acc', 2));
    // A purge moves the head on with a mark of its own.
    store.purge('acc', [{ table: 'tasks', id: 'a' }]);
    expect(store.markAt('acc', 4)).toEqual(expect.any(String));
    expect(store.markAt('acc', 4)).not.toBe(lost.seqMark);
  });

  it('gives the head of a file from an older service a mark when it opens it', () => {
    const db = new Database(':memory:');
    new SyncStore(db).push('acc', 'd1', [change()], W);
    db.exec('DELETE FROM sync_marks');
    const mark = new SyncStore(db).markAt('acc', 1);
    expect(mark).toEqual(expect.any(String));
    expect(new SyncStore(db).markAt('acc', 1)).toBe(mark);
  });

  it.each(['0012', 'a whole emoji \ud83d\ude00 stays'])('keeps the text %j exactly, in the log and in the cell', (text) => {
    const store = memory();
    store.push('acc', 'd1', [change({ value: text })], W);
    expect(store.changesAfter('acc', 0)[0].change.value).toBe(text);
    expect(store.cell('acc', 'tasks', 't1', 'title').value).toBe(text);
  });
});
