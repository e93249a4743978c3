import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openTestDatabase } from './testing/database';
import { applyAck, applyChangesMessage, applyPurge, applyReject, applyWelcome } from './apply';
import { writeLocal } from './local-write';
import { nextOutboxPage, readLastSeq, readLastSeqAndMark, readSyncState, writeSyncState } from './outbox';
import {
  clockRefusedReason,
  formatHlc,
  type AckMessage,
  type ChangesMessage,
  type RejectMessage,
  type SyncChange,
  type WelcomeMessage,
} from '@quillory/protocol';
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
      remote({ column: 'rrule', value: 'FREQ=DAILY', hlc: at(W, 2) }),
    ]);
    expect(await applyChanges(message)).toBe(1);
    const stored = await row();
    expect(stored).toMatchObject({ title: '', rrule: 'FREQ=DAILY' });
    expect(Object.keys(clockOf(stored)).sort()).toEqual(['created_at', 'rrule']);
  });

  it('applies and hears what the service sent however far behind the device clock is', async () => {
    const days = 24 * 3600 * 1000;
    const message = changes([remote({ column: 'created_at', value: 5 }), remote({ value: 'from the present', hlc: at(W + 3 * days) })]);
    expect(await applyChanges(message, 0, W)).toBe(1);
    expect((await row()).title).toBe('from the present');
    expect(await readSyncState(db, 'hlc')).toBe(at(W + 3 * days, 1, 'd1'));
    // The device's own next edit of the cell wins, locally and at the service.
    const [edit] = await localWrite({ id: 't1', title: 'mine' }, W + 1);
    expect(edit.hlc > at(W + 3 * days)).toBe(true);
    expect((await row()).title).toBe('mine');
  });

  it('applies a large message over several tables and stored rows, leaving what does not sync as it was', async () => {
    const future = at(W - 1, 0, 'd9');
    await db.exec("INSERT INTO notes (id, created_at, title, body_text, clock) VALUES ('n1', 1, 'old', 'the body', ?)", [
      JSON.stringify({ created_at: future, later_column: future }),
    ]);
    const list: SyncChange[] = [];
    for (let i = 0; i < 250; i++) {
      const rowId = `t${String(i).padStart(3, '0')}`;
      list.push(remote({ rowId, column: 'created_at', value: i + 1, hlc: at(W, i) }));
      list.push(remote({ rowId, column: 'title', value: `task ${i}`, hlc: at(W, i) }));
      if (i % 100 === 0) {
        list.push(remote({ table: 'areas', rowId: `a${i}`, column: 'created_at', value: 1, hlc: at(W, i) }));
        list.push(remote({ table: 'notes', rowId: 'n1', column: 'title', value: `note ${i}`, hlc: at(W, i) }));
      }
    }
    expect(await applyChanges(changes(list))).toBe(1);
    const tasks = await db.query('SELECT id, created_at, title, due_date, repeat_from FROM tasks ORDER BY id');
    expect(tasks).toHaveLength(250);
    expect(tasks[137]).toEqual({ id: 't137', created_at: 138, title: 'task 137', due_date: null, repeat_from: 'due' });
    expect(tasks[249]).toMatchObject({ id: 't249', created_at: 250, title: 'task 249' });
    expect((await db.query('SELECT id FROM areas ORDER BY id')).map((r) => r.id)).toEqual(['a0', 'a100', 'a200']);
    const [note] = await db.query("SELECT title, body_text, clock FROM notes WHERE id = 'n1'");
    expect(note).toEqual({
      title: 'note 200',
      body_text: 'the body',
      clock: `{"created_at":"${future}","later_column":"${future}","title":"${at(W, 200)}"}`,
    });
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
        adjusted: [
          { changeId: created.id, cell: cell('created_at', 7) },
          { changeId: title.id, cell: cell('title', 'theirs') },
        ],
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
  const reject = (message: Omit<RejectMessage, 'type'>, lastSeq: number) =>
    db.transaction((tx) =>
      applyReject({ tx, message: { type: 'reject', ...message }, lastSeq, deviceId: 'd1', now: W, actor: 'u', newId: () => `j${++ids}` }),
    );

  it('puts a refused column back to the service value or its default, and deletes missing rows', async () => {
    const [, , title, sortKey] = await localWrite({ id: 't1', created_at: 1, updated_at: 1, title: 'mine', sort_key: 'k' });
    const lastSeq = await reject(
      {
        batches: [{ batchId: title.batchId, changeIds: [title.id, sortKey.id], reason: 'no', missingRows: [] }],
        current: [{ table: 'tasks', rowId: 't1', column: 'title', value: 'service', hlc: at(W - 5) }],
        seq: 4,
      },
      9,
    );
    expect(lastSeq).toBe(4);
    const stored = await row();
    expect(stored).toMatchObject({ title: 'service', sort_key: '' });
    expect(clockOf(stored).sort_key).toBeUndefined();

    const [created] = await localWrite({ id: 't2', created_at: 1 });
    await reject(
      {
        batches: [
          {
            batchId: created.batchId,
            changeIds: [created.id],
            reason: 'purged',
            missingRows: [
              { table: 'tasks', rowId: 't2' },
              { table: 'tasks', rowId: 't1' },
            ],
          },
        ],
        current: [],
        seq: 4,
      },
      4,
    );
    expect(await db.query('SELECT id FROM tasks ORDER BY id')).toEqual([{ id: 't1' }]);
  });

  it('keeps a write whose clock the service refused and stamps it again just above the service', async () => {
    const years = 3 * 365 * 24 * 3600 * 1000;
    // Written with a wall clock years ahead: a new row, and an edit of a row the service holds.
    await applyChanges(
      changes([remote({ rowId: 't9', column: 'created_at', value: 5 }), remote({ rowId: 't9', hlc: at(W, 1), value: 'theirs' })]),
    );
    const made = await db.transaction((tx) =>
      writeLocal({
        tx,
        writes: [
          { table: 'tasks', row: { id: 't1', created_at: 1, title: 'new' } },
          { table: 'tasks', row: { id: 't9', title: 'edited' } },
        ],
        deviceId: 'd1',
        actor: 'u',
        now: W + years,
        newId: () => `l${++ids}`,
      }),
    );
    // An edit after the clock was put right still wins over the row's own, higher clock.
    const [later] = await localWrite({ id: 't1', title: 'newer' }, W + 10);
    expect((await row()).title).toBe('newer');
    const service = { table: 'tasks', rowId: 't9', column: 'title', value: 'theirs', hlc: at(W, 1) };
    const cells = [service, ...made.filter((c) => c.rowId === 't1').map((c) => ({ ...c, value: null, hlc: null }))];
    await reject(
      {
        batches: [{ batchId: made[0].batchId, changeIds: made.map((c) => c.id), reason: clockRefusedReason, missingRows: [] }],
        current: cells,
        seq: 1,
      },
      1,
    );
    await reject(
      { batches: [{ batchId: later.batchId, changeIds: [later.id], reason: clockRefusedReason, missingRows: [] }], current: cells, seq: 1 },
      1,
    );

    expect(await db.query('SELECT id, created_at, title FROM tasks ORDER BY id')).toEqual([
      { id: 't1', created_at: 1, title: 'newer' },
      { id: 't9', created_at: 5, title: 'edited' },
    ]);
    const page = await nextOutboxPage(db);
    expect(page.map((c) => [c.rowId, c.column, c.value, c.hlc])).toEqual([
      ['t1', 'created_at', 1, at(0, 0, 'd1')],
      ['t9', 'title', 'edited', at(W, 2, 'd1')],
      ['t1', 'title', 'newer', at(0, 0, 'd1')],
    ]);
    expect(new Set(page.slice(0, 2).map((c) => c.batchId)).size).toBe(1);
    // The refused clock came down: the next write ticks from the wall clock again.
    expect((await readSyncState(db, 'hlc'))! < at(W + 1)).toBe(true);
    const [next] = await localWrite({ id: 't9', sort_key: 'x' }, W + 20);
    expect(next.hlc).toBe(at(W + 20, 0, 'd1'));
  });
});

describe('marks of the service history', () => {
  const stored = () => readLastSeqAndMark(db);

  it('keep the mark with the number it belongs to, through changes, acks and rejects', async () => {
    await db.transaction((tx) =>
      applyChangesMessage({ tx, message: { ...changes([], 0, 3), seqMark: 'm3' }, lastSeq: 0, deviceId: 'd1', now: W }),
    );
    expect(await stored()).toEqual({ lastSeq: 3, mark: 'm3' });
    const ack: AckMessage = { type: 'ack', changeIds: [], adjusted: [], afterSeq: 3, seq: 5, seqMark: 'm5' };
    await db.transaction((tx) => applyAck({ tx, message: ack, lastSeq: 3, lastMark: 'm3', deviceId: 'd1', now: W, canAdvance: true }));
    expect(await stored()).toEqual({ lastSeq: 5, mark: 'm5' });
    // A reject from further on leaves the number, and so its mark.
    const rejectAt = (seq: number, seqMark: string) =>
      db.transaction((tx) =>
        applyReject({
          tx,
          message: { type: 'reject', batches: [], current: [], seq, seqMark },
          lastSeq: 5,
          lastMark: 'm5',
          deviceId: 'd1',
          now: W,
          actor: 'u',
          newId: () => `k${++ids}`,
        }),
      );
    await rejectAt(9, 'm9');
    expect(await stored()).toEqual({ lastSeq: 5, mark: 'm5' });
    await rejectAt(4, 'm4');
    expect(await stored()).toEqual({ lastSeq: 4, mark: 'm4' });
  });

  it.each([
    ['the same mark', false, 'm40', 'm40', 'm40'],
    ['another mark for the same number', true, 'm40', 'restored', undefined],
    ['no mark from an older service', false, 'm40', undefined, 'm40'],
    ['a mark where the device knew none', false, undefined, 'm40', 'm40'],
  ])('a welcome with %s starts over: %s', async (_name, isReset, lastMark, afterMark, mark) => {
    await writeSyncState(db, 'epoch', 'e1');
    await localWrite({ id: 't1', created_at: 1, title: 'T' });
    await db.exec('DELETE FROM outbox');
    const message: WelcomeMessage = { type: 'welcome', epoch: 'e1', headSeq: 40, afterSeq: 40, afterMark };
    const result = await db.transaction((tx) =>
      applyWelcome({ tx, message, lastSeq: 40, lastMark, deviceId: 'd1', now: W, actor: 'u', newId: () => `w${++ids}` }),
    );
    expect(result).toEqual({ lastSeq: isReset ? 0 : 40, isReset, mark });
    // Starting over offers every row again.
    expect((await nextOutboxPage(db)).length).toBe(isReset ? 2 : 0);
  });
});

describe('welcome and purge', () => {
  const welcome = (epoch: string, headSeq = 5, afterSeq = 0, knownEpoch?: string) =>
    db.transaction((tx) =>
      applyWelcome({
        tx,
        message: { type: 'welcome', epoch, headSeq, afterSeq },
        lastSeq: afterSeq,
        deviceId: 'd1',
        now: W,
        actor: 'u',
        newId: () => `w${++ids}`,
        knownEpoch,
      }),
    );

  it('stores the first epoch, and resets on a new one or a device ahead of the history', async () => {
    expect(await welcome('e1')).toEqual({ lastSeq: 0, isReset: false });
    expect(await readSyncState(db, 'epoch')).toBe('e1');
    await localWrite({ id: 't1', created_at: 1, title: 'T' });
    await db.exec('DELETE FROM outbox');
    await writeSyncState(db, 'last_seq', '3');
    await db.exec("INSERT INTO notes (id, created_at, updated_at) VALUES ('n1', 1, 1), ('n2', 1, 1)");
    await db.exec(
      "INSERT INTO note_updates (note_id, data, created_at) VALUES ('n1', x'00', 1), ('n1', x'01', 2), ('n2', x'00', 3), ('purged', x'00', 4)",
    );
    expect(await welcome('e1', 2, 3)).toEqual({ lastSeq: 0, isReset: true });
    expect((await nextOutboxPage(db)).map((c) => c.column)).toEqual(['created_at', 'title']);
    // Every note body the device holds is offered again, not only open ones;
    // a body without its note's row (a purged note) is not.
    const marks = await db.query("SELECT key FROM sync_state WHERE key LIKE 'note_unsent:%' ORDER BY key");
    expect(marks.map((m) => m.key)).toEqual(['note_unsent:n1', 'note_unsent:n2']);
    expect(await welcome('e2', 5, 0)).toEqual({ lastSeq: 0, isReset: true });
    expect(await readSyncState(db, 'epoch')).toBe('e2');
  });

  it('lets a window that still knows the old epoch start over after another window reset', async () => {
    await writeSyncState(db, 'epoch', 'new');
    expect(await welcome('new', 50, 40, 'old')).toEqual({ lastSeq: 0, isReset: true });
    expect(await welcome('new', 50, 40, 'new')).toEqual({ lastSeq: 40, isReset: false });
  });

  it("purges listed rows and leaves their outbox rows; a note's document goes with its row", async () => {
    await localWrite({ id: 't1', created_at: 1 });
    await db.exec("INSERT INTO note_updates (note_id, data, created_at) VALUES ('n1', x'00', 1), ('n2', x'00', 2)");
    await db.exec("INSERT INTO sync_state (key, value) VALUES ('note_unsent:n1', 'm1'), ('note_unsent:n2', 'm2')");
    await db.transaction((tx) =>
      applyPurge({
        tx,
        message: {
          type: 'purge',
          rows: [
            { table: 'tasks', id: 't1' },
            { table: 'notes', id: 'n1' },
          ],
        },
      }),
    );
    expect(await row()).toBeUndefined();
    expect((await nextOutboxPage(db)).length).toBe(1);
    expect(await db.query('SELECT note_id FROM note_updates')).toEqual([{ note_id: 'n2' }]);
    expect(await db.query("SELECT key FROM sync_state WHERE key LIKE 'note_unsent:%'")).toEqual([{ key: 'note_unsent:n2' }]);
  });
});
