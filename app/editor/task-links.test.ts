import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { noteFromRow, type Note } from '../data/records';
import { escapeLikePattern, searchMentionTargets } from './mention-search';
import { applyItemTick, ensureNoteLink, loadLinkedTasks, makeTaskForItem } from './task-links';
import { createTestWindows, insertNote, type TestWindow, type TestWindows } from './testing/windows';

let windows: TestWindows;
let main: TestWindow;
let note: Note;
const noteId = '0190f5a4-0000-7000-8000-0000000000n1';

beforeEach(async () => {
  windows = createTestWindows();
  main = await windows.open('main');
  await insertNote(main.db, { id: noteId, title: 'Plans', areaId: 'area-1' });
  note = noteFromRow((await main.db.query('SELECT * FROM notes WHERE id = ?', [noteId]))[0])!;
});
afterEach(() => windows.close());

const tables = (writes: TestWindow['writes']) => writes.map((batch) => batch.map((write) => write.table));
const links = () => main.db.query('SELECT from_id, to_type, to_id, kind, area_id, source, deleted_at FROM links ORDER BY created_at');

async function insertTask(task: { id: string; title?: string; doneAt?: number; deletedAt?: number; rrule?: string; dueDate?: string }) {
  await main.db.exec(
    'INSERT INTO tasks (id, created_at, updated_at, title, done_at, deleted_at, rrule, due_date, source) VALUES (?, 1, 1, ?, ?, ?, ?, ?, ?)',
    [task.id, task.title ?? 'task', task.doneAt ?? null, task.deletedAt ?? null, task.rrule ?? null, task.dueDate ?? null, 'local'],
  );
}

describe('tasks made from checklist items', () => {
  it('saves the task in the note area, then its "attached" link', async () => {
    const before = Date.now();
    await makeTaskForItem({ db: main.db, save: main.save, note, conversion: { taskId: 'task-1', title: '', isChecked: true } });
    const [task] = await main.db.query('SELECT title, area_id, done_at, due_date, rrule FROM tasks WHERE id = ?', ['task-1']);
    expect(task).toMatchObject({ title: 'Untitled task', area_id: 'area-1', due_date: null, rrule: null });
    expect(task.done_at).toBeGreaterThanOrEqual(before);
    await expect
      .poll(links)
      .toEqual([
        { from_id: noteId, to_type: 'task', to_id: 'task-1', kind: 'attached', area_id: 'area-1', source: 'local', deleted_at: null },
      ]);
    expect(tables(main.writes)).toEqual([['tasks'], ['links']]);
  });

  it('rejects and links nothing when the task could not be saved', async () => {
    const failing = { ...main.save, tasks: () => Promise.reject(new Error('disk full')) };
    await expect(
      makeTaskForItem({ db: main.db, save: failing, note, conversion: { taskId: 'task-1', title: 'a', isChecked: false } }),
    ).rejects.toThrow('disk full');
    expect(await links()).toEqual([]);
    expect(await main.db.query('SELECT id FROM tasks')).toEqual([]);
  });

  it('links a target once while a live link of that kind exists', async () => {
    const target = { type: 'task' as const, id: 'task-9' };
    await ensureNoteLink({ db: main.db, save: main.save, note, target, kind: 'mention' });
    await ensureNoteLink({ db: main.db, save: main.save, note, target, kind: 'mention' });
    await ensureNoteLink({ db: main.db, save: main.save, note, target, kind: 'attached' });
    expect((await links()).map((link) => link.kind)).toEqual(['mention', 'attached']);
    await main.db.exec("UPDATE links SET deleted_at = 5 WHERE kind = 'mention'");
    await ensureNoteLink({ db: main.db, save: main.save, note, target, kind: 'mention' });
    expect((await links()).map((link) => [link.kind, link.deleted_at])).toEqual([
      ['mention', 5],
      ['attached', null],
      ['mention', null],
    ]);
  });
});

describe('ticks of linked items', () => {
  const done = async (id: string) => (await main.db.query('SELECT done_at FROM tasks WHERE id = ?', [id]))[0]?.done_at;

  it('completes and reopens the task, and leaves one that already agrees', async () => {
    await insertTask({ id: 't1' });
    await applyItemTick({ db: main.db, save: main.save, tick: { taskId: 't1', isChecked: true } });
    expect(await done('t1')).toEqual(expect.any(Number));
    await applyItemTick({ db: main.db, save: main.save, tick: { taskId: 't1', isChecked: true } });
    await applyItemTick({ db: main.db, save: main.save, tick: { taskId: 't1', isChecked: false } });
    expect(await done('t1')).toBeNull();
    await applyItemTick({ db: main.db, save: main.save, tick: { taskId: 'missing', isChecked: true } });
    expect(tables(main.writes)).toEqual([['tasks'], ['tasks']]);
  });

  it('completes a repeating task and makes its next instance in one save', async () => {
    await insertTask({ id: 't1', rrule: 'FREQ=DAILY', dueDate: '2030-01-01' });
    await applyItemTick({ db: main.db, save: main.save, tick: { taskId: 't1', isChecked: true } });
    expect(tables(main.writes)).toEqual([['tasks', 'tasks']]);
    const next = await main.db.query('SELECT due_date, series_id, done_at FROM tasks WHERE id != ?', ['t1']);
    expect(next).toEqual([{ due_date: '2030-01-02', series_id: 't1', done_at: null }]);
  });

  it('leaves a task in the trash alone, making and bringing back nothing', async () => {
    await insertTask({ id: 't1', rrule: 'FREQ=DAILY', dueDate: '2030-01-01', deletedAt: 9 });
    await applyItemTick({ db: main.db, save: main.save, tick: { taskId: 't1', isChecked: true } });
    expect(main.writes).toEqual([]);
    expect(await main.db.query('SELECT id, done_at FROM tasks')).toEqual([{ id: 't1', done_at: null }]);
  });

  it('reads the state of every task the note links to', async () => {
    await insertTask({ id: 't1', doneAt: 3 });
    await insertTask({ id: 't2' });
    await insertTask({ id: 't3' });
    for (const [to, deleted] of [
      ['t1', null],
      ['t2', null],
      ['t3', 4],
    ] as const) {
      await main.db.exec(
        "INSERT INTO links (id, created_at, updated_at, from_type, from_id, to_type, to_id, kind, deleted_at) VALUES (?, 1, 1, 'note', ?, 'task', ?, 'attached', ?)",
        [`l-${to}`, noteId, to, deleted],
      );
    }
    expect(await loadLinkedTasks(main.db, noteId)).toEqual(
      expect.arrayContaining([
        { id: 't1', isDone: true },
        { id: 't2', isDone: false },
      ]),
    );
    expect(await loadLinkedTasks(main.db, noteId)).toHaveLength(2);
  });
});

describe('mention search', () => {
  beforeEach(async () => {
    let at = 1_700_000_000_000;
    for (let i = 0; i < 8; i++) await insertNote(main.db, { id: `note-${i}`, title: `Note ${i}`, updatedAt: ++at });
    await main.db.exec('UPDATE notes SET updated_at = ? WHERE id = ?', [++at, noteId]);
    for (const [id, title, deleted] of [
      ['task-a', '', null],
      ['task-b', '100% done', null],
      ['task-c', '100 done', null],
      ['task-d', 'snake_case', null],
      ['task-e', 'snakeXcase', null],
      ['task-f', 'Gone note', 5],
    ] as const) {
      await main.db.exec('INSERT INTO tasks (id, created_at, updated_at, title, deleted_at) VALUES (?, 1, ?, ?, ?)', [
        id,
        ++at,
        title,
        deleted,
      ]);
    }
    await main.db.exec(
      "INSERT INTO events (id, created_at, updated_at, title, all_day, start_date, end_date) VALUES ('ev-1', 1, 1, 'Note review', 1, '2030-01-01', '2030-01-02')",
    );
  });

  const cases: [string, string, string[]][] = [
    [
      '"@" alone: six newest of each kind but the open note',
      '',
      ['note-7', 'note-6', 'note-5', 'note-4', 'note-3', 'task-e', 'task-d', 'task-c', 'task-b', 'task-a', 'ev-1'],
    ],
    ['percent sign matches itself', '0%', ['task-b']],
    ['underscore matches itself', 'e_c', ['task-d']],
    ['case of ASCII letters ignored, blanks trimmed', '  NOTE r ', ['ev-1']],
  ];
  it.each(cases)('%s', async (_name, query, ids) => {
    const found = await searchMentionTargets(main.db, noteId, query);
    expect(found.map((target) => target.id)).toEqual(ids);
  });

  it('labels an untitled target "Untitled" and gives each its type', async () => {
    const found = await searchMentionTargets(main.db, noteId, '');
    expect(found.find((target) => target.id === 'task-a')).toEqual({ type: 'task', id: 'task-a', label: 'Untitled' });
    expect(found.find((target) => target.id === 'ev-1')?.type).toBe('event');
    expect(escapeLikePattern('a\\b%c_d')).toBe('a\\\\b\\%c\\_d');
  });
});
