import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openTestDatabase } from './testing/database';
import { applyAck, applyChangesMessage, applyPurge, applyReject, applyWelcome } from './apply';
import { writeLocal } from './local-write';
import { nextOutboxPage, readLastSeq, readSyncState, writeSyncState } from './outbox';
import { type SyncChange, formatHlc, type AckMessage, type ChangesMessage } from '@quillory/protocol';
import { clockOf } from './clock-map';

let db: Awaited<ReturnType<typeof openTestDatabase>>;
beforeEach(async () => {
  db = await openTestDatabase();
});
afterEach(() => db.close());

const W = 1700000000000;
const at = (wall: number, counter = 0, device = 'd2') => formatHlc({ wall, counter, deviceId: device });
let ids = 0;
const remote = (over: Partial<SyncChange>): SyncChange => ({
  id: `r${++ids}`,
  table: 'tasks',
  rowId: 't1',
  column: 'title',
  value: 'x',
  hlc: at(W),
  deviceId: 'd2',
  actor: 'u',
  batchId: 'b',
  ...over,
});
const changes = (list: SyncChange[], afterSeq = 0, seq = 1): ChangesMessage => ({ type: 'changes', afterSeq, seq, changes: list });
const applyChanges = (message: ChangesMessage, lastSeq = 0, now = W) =>
  db.transaction((tx) => applyChangesMessage({ tx, message, lastSeq, deviceId: 'd1', now }));
const localWrite = (row: Record<string, unknown>, now = W) =>
  db.transaction((tx) => writeLocal({ tx, writes: [{ table: 'tasks', row }], deviceId: 'd1', actor: 'u', now, newId: () => `l${++ids}` }));
const row = async () => (await db.query("SELECT * FROM tasks WHERE id = 't1'"))[0];

describe('changes', () => {
  it('creates a row from defaults, advances last_seq and the clock, and ignores an old seq', async () => {
    expect(await applyChanges(changes([remote({ column: 'created_at', value: 5 }), remote({ hlc: at(W, 1), value: 'hi' })], 0, 3))).toBe(3);
    expect(await row()).toMatchObject({ title: 'hi', created_at: 5, repeat_from: 'due' });
    expect(await readLastSeq(db)).toBe(3);
    expect(await readSyncState(db, 'hlc')).toBe(at(W, 2, 'd1'));
    expect(await applyChanges(changes([remote({ hlc: at(W, 9), value: 'late' })], 0, 3), 3)).toBe(3);
    expect((await row()).title).toBe('hi');
  });

  it('does not store a row that never gets created_at, but still advances', async () => {
    expect(await applyChanges(changes([remote({})], 0, 1))).toBe(1);
    expect(await row()).toBeUndefined();
  });

  it('refuses an unstorable cell on its own and applies the rest', async () => {
    const message = changes([
      remote({ column: 'created_at', value: 5 }),
      remote({ column: 'title', value: null, hlc: at(W, 1) }),
      remote({ column: 'sort_key', value: 'far', hlc: at(W + 10 * 24 * 3600 * 1000) }),
      remote({ column: 'rrule', value: 'FREQ=DAILY', hlc: at(W, 2) }),
    ]);
    expect(await applyChanges(message)).toBe(1);
    const stored = await row();
    expect(stored).toMatchObject({ title: '', sort_key: '', rrule: 'FREQ=DAILY' });
    expect(Object.keys(clockOf(stored)).sort()).toEqual(['created_at', 'rrule']);
    // The far-future clock did not drag the device's clock along.
    expect(await readSyncState(db, 'hlc')).toBe(at(W, 3, 'd1'));
  });

  it('merges into a row whose clock text is damaged instead of failing for ever', async () => {
    await db.exec("INSERT INTO tasks (id, created_at, title, clock) VALUES ('t1', 1, 'old', '{broken')");
    await applyChanges(changes([remote({ value: 'fixed' })]));
    expect((await row()).title).toBe('fixed');
  });
});

describe('ack', () => {
  const ack = (over: Partial<AckMessage>): AckMessage => ({ type: 'ack', changeIds: [], adjusted: [], afterSeq: 10, seq: 12, ...over });
  const applyAckWith = (message: AckMessage, lastSeq: number, canAdvance = true) =>
    db.transaction((tx) => applyAck({ tx, message, lastSeq, deviceId: 'd1', now: W, canAdvance }));

  it.each([
    [10, true, 12],
    [11, true, 11],
    [10, false, 10],
  ])('with lastSeq %i (may advance: %s) gives %i', async (lastSeq, canAdvance, expected) => {
    expect(await applyAckWith(ack({}), lastSeq, canAdvance)).toEqual({ lastSeq: expected, isRewound: false });
  });

  it('settles an adjusted cell unless the column was written again, and rewinds', async () => {
    const [created, , title] = await localWrite({ id: 't1', created_at: 1, updated_at: 1, title: 'mine' });
    const cell = (column: string, value: string | number) => ({ table: 'tasks', rowId: 't1', column, value, hlc: at(W + 1) });
    // The title is written again after the push: the service's value must not replace it.
    await localWrite({ id: 't1', title: 'mine again' }, W + 2);
    const result = await applyAckWith(
      ack({
        changeIds: [created.id, title.id],
        adjusted: [{ changeId: created.id, cell: cell('created_at', 7) }, { changeId: title.id, cell: cell('title', 'theirs') }],
      }),
      15,
    );
    expect(result).toEqual({ lastSeq: 12, isRewound: true });
    expect(await row()).toMatchObject({ created_at: 7, title: 'mine again' });
    const ids = (await nextOutboxPage(db)).map((c) => c.id);
    expect(ids).not.toContain(created.id);
    expect(ids).not.toContain(title.id);
  });
});

describe('reject', () => {
  it('puts a refused column back to the service value or its default, and deletes missing rows', async () => {
    const [, , title, sortKey] = await localWrite({ id: 't1', created_at: 1, updated_at: 1, title: 'mine', sort_key: 'k' });
    const lastSeq = await db.transaction((tx) =>
      applyReject({
        tx,
        message: {
          type: 'reject',
          batches: [{ batchId: title.batchId, changeIds: [title.id, sortKey.id], reason: 'no', missingRows: [] }],
          current: [{ table: 'tasks', rowId: 't1', column: 'title', value: 'service', hlc: at(W - 5) }],
          seq: 4,
        },
        lastSeq: 9,
        deviceId: 'd1',
        now: W,
      }),
    );
    expect(lastSeq).toBe(4);
    const stored = await row();
    expect(stored).toMatchObject({ title: 'service', sort_key: '' });
    expect(clockOf(stored).sort_key).toBeUndefined();

    const [created] = await localWrite({ id: 't2', created_at: 1 });
    await db.transaction((tx) =>
      applyReject({
        tx,
        message: {
          type: 'reject',
          batches: [{ batchId: created.batchId, changeIds: [created.id], reason: 'purged', missingRows: [{ table: 'tasks', rowId: 't2' }, { table: 'tasks', rowId: 't1' }] }],
          current: [],
          seq: 4,
        },
        lastSeq: 4,
        deviceId: 'd1',
        now: W,
      }),
    );
    expect(await db.query('SELECT id FROM tasks ORDER BY id')).toEqual([{ id: 't1' }]);
  });
});

describe('welcome and purge', () => {
  const welcome = (epoch: string, headSeq = 5, afterSeq = 0, knownEpoch?: string) =>
    db.transaction((tx) =>
      applyWelcome({ tx, message: { type: 'welcome', epoch, headSeq, afterSeq }, lastSeq: afterSeq, deviceId: 'd1', now: W, actor: 'u', newId: () => `w${++ids}`, knownEpoch }),
    );

  it('stores the first epoch, and resets on a new one or a device ahead of the history', async () => {
    expect(await welcome('e1')).toEqual({ lastSeq: 0, isReset: false });
    expect(await readSyncState(db, 'epoch')).toBe('e1');
    await localWrite({ id: 't1', created_at: 1, title: 'T' });
    await db.exec('DELETE FROM outbox');
    await writeSyncState(db, 'last_seq', '3');
    expect(await welcome('e1', 2, 3)).toEqual({ lastSeq: 0, isReset: true });
    expect((await nextOutboxPage(db)).map((c) => c.column)).toEqual(['created_at', 'title']);
    expect(await welcome('e2', 5, 0)).toEqual({ lastSeq: 0, isReset: true });
    expect(await readSyncState(db, 'epoch')).toBe('e2');
  });

  it('lets a window that still knows the old epoch start over after another window reset', async () => {
    await writeSyncState(db, 'epoch', 'new');
    expect(await welcome('new', 50, 40, 'old')).toEqual({ lastSeq: 0, isReset: true });
    expect(await welcome('new', 50, 40, 'new')).toEqual({ lastSeq: 40, isReset: false });
  });

  it('purges listed rows and leaves their outbox rows', async () => {
    await localWrite({ id: 't1', created_at: 1 });
    await db.transaction((tx) => applyPurge({ tx, message: { type: 'purge', rows: [{ table: 'tasks', id: 't1' }, { table: 'notes', id: 'none' }] } }));
    expect(await row()).toBeUndefined();
    expect((await nextOutboxPage(db)).length).toBe(1);
  });
});
