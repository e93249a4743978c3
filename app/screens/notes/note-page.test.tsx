// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPendingWrites } from '../../platform/flush';
import { NoteWindowPage } from './note-window-page';
import { toastStore } from '../../ui/toast';
import { noteFromRow, type Note } from '../../data/records';
import { NoteRoutePage, unknownContentMessage } from './note-page';
import { createTestWindows, insertNote, type TestWindow, type TestWindows } from '../../editor/testing/windows';
import { ServicesProvider, type Services } from '../../sync/services';
import { scaled } from '../../../tests/support/wait';

const tracked: unknown[] = [];
vi.mock('../../account/telemetry', () => ({ track: (event: unknown) => tracked.push(event) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let windows: TestWindows;
let main: TestWindow;
const noteA = '0190f5a4-0000-7000-8000-00000000000a';
const noteB = '0190f5a4-0000-7000-8000-00000000000b';

beforeEach(async () => {
  windows = createTestWindows();
  main = await windows.open('main');
  await insertNote(main.db, { id: noteA, title: 'First' });
  await insertNote(main.db, { id: noteB, title: 'Second' });
  // The layout stubs ProseMirror asks for.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  Element.prototype.scrollIntoView = () => {};
});
afterEach(async () => {
  cleanup();
  delete globalThis.__QUILLORY_HOST__;
  tracked.length = 0;
  toastStore.set({ toasts: [] });
  await windows.close();
  document.body.replaceChildren();
});

/**
 * Lets React, timers and the database work until `check` holds (or fails
 * after 8 s, scaled). A check that throws (a field not drawn yet) is not so
 * yet.
 */
async function until(check: () => unknown | Promise<unknown>): Promise<void> {
  const deadline = Date.now() + scaled(8000);
  for (;;) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    let failure: unknown;
    try {
      if ((await check()) !== false) return;
    } catch (error) {
      failure = error;
    }
    if (Date.now() > deadline) throw failure ?? new Error(`still not so: ${check.toString()}`);
  }
}

const stored = async (id: string) => noteFromRow((await main.db.query('SELECT * FROM notes WHERE id = ?', [id]))[0])!;
const bodyText = async (id: string) => (await main.db.query('SELECT body_text FROM notes WHERE id = ?', [id]))[0]?.body_text;
const titleField = () => screen.getByRole('textbox', { name: 'Note title' }) as HTMLInputElement;

async function openRoute(noteId: string) {
  const view = render(main.wrap(<NoteRoutePage noteId={noteId} />));
  await until(() => screen.queryByRole('textbox', { name: 'Note body' }) !== null);
  return view;
}

describe('note page', () => {
  it('shows the title once and saves a typed title 400 ms later, also when the note changes before', async () => {
    const view = await openRoute(noteA);
    expect(titleField().value).toBe('First');
    fireEvent.change(titleField(), { target: { value: 'First draft' } });
    expect((await stored(noteA)).title).toBe('First');
    view.rerender(main.wrap(<NoteRoutePage key={noteB} noteId={noteB} />));
    await until(async () => (await stored(noteA)).title === 'First draft');
    await until(() => titleField().value === 'Second');
    fireEvent.change(titleField(), { target: { value: 'Second draft' } });
    await until(async () => (await stored(noteB)).title === 'Second draft');
    expect(tracked).toEqual([{ name: 'note_opened' }, { name: 'note_opened' }]);
  });

  it('keeps every character where it was typed while saves land, another window renames the note and the record reloads', async () => {
    const user = userEvent.setup({ delay: null });
    await openRoute(noteA);
    const field = titleField();
    await user.clear(field);
    const other = await windows.open('note-w1');
    const text = 'SIGINT came while this title was typed';
    for (const [index, char] of [...text].entries()) {
      await user.type(field, char, { skipClick: true });
      expect(field.value).toBe(text.slice(0, index + 1));
      expect(field.selectionStart).toBe(index + 1);
      // The pin button shows when the changed record has reached this page.
      if (index === 6) {
        await other.save.notes([{ ...(await stored(noteA)), title: 'Renamed elsewhere', isPinned: true, updatedAt: Date.now() }]);
        await until(() => screen.queryByRole('button', { name: 'Unpin note' })?.getAttribute('aria-pressed') === 'true');
      }
      if (index === 12) {
        await main.db.exec("UPDATE notes SET title = 'Reloaded', pinned = 0 WHERE id = ?", [noteA]);
        await until(() => screen.queryByRole('button', { name: 'Pin note' }) !== null);
      }
      // Some keys wait past the save delay, so a save lands between them.
      if (index % 8 === 7) await until(async () => (await stored(noteA)).title === text.slice(0, index + 1));
    }
    await until(async () => (await stored(noteA)).title === text);
    expect(field.value).toBe(text);
  });

  it('never undoes a pin or a trash with a title typed just before', async () => {
    await openRoute(noteA);
    fireEvent.change(titleField(), { target: { value: 'Renamed' } });
    fireEvent.click(screen.getByRole('button', { name: 'Pin note' }));
    await until(async () => (await stored(noteA)).title === 'Renamed');
    expect((await stored(noteA)).isPinned).toBe(true);
    // Trashed in another window while a title is pending here.
    const other = await windows.open('note-w1');
    fireEvent.change(titleField(), { target: { value: 'Renamed again' } });
    const trashed = { ...(await stored(noteA)), deletedAt: Date.now() };
    await other.save.notes([trashed]);
    await until(() => screen.queryByText('This note does not exist.') !== null);
    await until(async () => (await stored(noteA)).title === 'Renamed again');
    expect((await stored(noteA)).deletedAt).toBe(trashed.deletedAt);
    expect((await stored(noteA)).isPinned).toBe(true);
  });

  it('writes a pending title before moving the note to the trash, then leaves for the list', async () => {
    await openRoute(noteB);
    fireEvent.change(titleField(), { target: { value: 'Last words' } });
    fireEvent.click(screen.getByRole('button', { name: 'Move note to Trash' }));
    await until(() => location.pathname === '/notes');
    const note = await stored(noteB);
    expect(note.title).toBe('Last words');
    expect(note.deletedAt).toEqual(expect.any(Number));
  });

  it('writes the body copy at once, after a quiet time, and when the page goes', async () => {
    const view = await openRoute(noteA);
    await until(async () => (await bodyText(noteA)) === '');
    await main.db.exec("UPDATE notes SET body_text = 'stale' WHERE id = ?", [noteA]);
    const body = screen.getByRole('textbox', { name: 'Note body' });
    const editor = (body as unknown as { editor: import('@tiptap/core').Editor }).editor;
    act(() => {
      editor.commands.insertContent('Shopping');
    });
    expect(await bodyText(noteA)).toBe('stale');
    await until(async () => (await bodyText(noteA)) === 'Shopping');
    act(() => {
      editor.commands.insertContent(' list');
    });
    view.unmount();
    await until(async () => (await bodyText(noteA)) === 'Shopping list');
  });

  it('answers a flush only once the title, the body copy and the note updates are written', async () => {
    await openRoute(noteA);
    fireEvent.change(titleField(), { target: { value: 'Flushed' } });
    const editor = (screen.getByRole('textbox', { name: 'Note body' }) as unknown as { editor: import('@tiptap/core').Editor }).editor;
    act(() => {
      editor.commands.insertContent('Typed before closing');
    });
    const releaseNoteWrites = main.holdNoteWrites();
    let answered = false;
    const flushed = flushPendingWrites().then(() => (answered = true));
    await until(async () => (await stored(noteA)).title === 'Flushed' && (await bodyText(noteA)) === 'Typed before closing');
    expect(answered).toBe(false);
    releaseNoteWrites();
    await act(() => flushed);
    const updates = await main.db.query('SELECT data FROM note_updates WHERE note_id = ?', [noteA]);
    const Y = await import('yjs');
    const replayed = new Y.Doc();
    for (const row of updates) Y.applyUpdate(replayed, row.data as Uint8Array);
    expect(replayed.getXmlFragment('default').toString()).toContain('Typed before closing');
  });

  it('offers its own window only on the desktop route page', async () => {
    const view = await openRoute(noteA);
    const toolbar = () =>
      screen
        .getAllByRole('button')
        .filter((button) => button.closest('.note-toolbar'))
        .map((button) => button.getAttribute('aria-label'));
    expect(toolbar()).toEqual(['Pin note', 'Move note to Trash']);
    view.unmount();
    const opened: unknown[] = [];
    globalThis.__QUILLORY_HOST__ = {
      label: 'main',
      invoke: async (command: string, args?: Record<string, unknown>) => void opened.push([command, args]),
      listen: async () => () => {},
      emit: async () => {},
    };
    const desktop = await openRoute(noteA);
    expect(toolbar()).toEqual(['Open in new window', 'Pin note', 'Move note to Trash']);
    fireEvent.click(screen.getByRole('button', { name: 'Open in new window' }));
    await until(() => opened.length === 1);
    expect(opened).toEqual([['open_note_window', { noteId: noteA }]]);
    desktop.unmount();
    render(main.wrap(<NoteWindowPage noteId={noteA} />));
    await until(() => screen.queryByRole('textbox', { name: 'Note body' }) !== null);
    expect(toolbar()).toEqual(['Pin note', 'Move note to Trash']);
  });

  it('says when the note does not exist or was trashed', async () => {
    render(main.wrap(<NoteRoutePage noteId="0190f5a4-0000-7000-8000-0000000000ff" />));
    await until(() => screen.queryByText('This note does not exist.') !== null);
    cleanup();
    await main.db.exec('UPDATE notes SET deleted_at = 1 WHERE id = ?', [noteB]);
    render(main.wrap(<NoteRoutePage noteId={noteB} />));
    await until(() => screen.queryByText('This note does not exist.') !== null);
  });

  it('shows what failed when the note cannot open, and opens it on "Try again"', async () => {
    const openNote = vi.spyOn(main.sync, 'openNote').mockRejectedValueOnce(new Error('Failed to fetch dynamically imported module'));
    render(main.wrap(<NoteRoutePage noteId={noteA} />));
    await until(() => screen.queryByRole('alert') !== null);
    expect(screen.getByRole('alert').textContent).toContain('This note could not be opened.');
    expect(screen.getByRole('alert').textContent).toContain('Failed to fetch dynamically imported module');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await until(() => screen.queryByRole('textbox', { name: 'Note body' }) !== null);
    expect(titleField().value).toBe('First');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(openNote).toHaveBeenCalledTimes(2);
  });

  it('moves the caret from the title to the body on Enter', async () => {
    const user = userEvent.setup({ delay: null });
    await openRoute(noteA);
    await user.click(titleField());
    await user.keyboard('{Enter}');
    expect(screen.getByRole('textbox', { name: 'Note body' }).contains(document.activeElement)).toBe(true);
    expect(titleField().value).toBe('First');
  });

  it('pauses editing for content from a newer version, with a toast, and keeps title and toolbar working', async () => {
    await main.db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, 1)', [noteA, await futureUpdate()]);
    await openRoute(noteA);
    await until(() => toastStore.get().toasts.some((toast) => toast.message === unknownContentMessage));
    const body = screen.getByRole('textbox', { name: 'Note body' });
    await until(() => body.getAttribute('contenteditable') === 'false');
    fireEvent.change(titleField(), { target: { value: 'Still editable' } });
    fireEvent.click(screen.getByRole('button', { name: 'Pin note' }));
    await until(async () => (await stored(noteA)).isPinned);
  });
});

/**
 * The window's services, through which `meanwhile` runs once, at the moment
 * the page next takes its copy of a row (after that read, before its answer
 * arrives) or hands a write to the sync engine (before it starts), whichever
 * comes first: another window's change then lands between what the page knew
 * and what it writes.
 */
function servicesWithChangeMeanwhile(window: TestWindow, meanwhile: () => Promise<unknown>): Services {
  let pending: (() => Promise<unknown>) | undefined = meanwhile;
  const runOnce = async () => {
    const run = pending;
    pending = undefined;
    await run?.();
  };
  const db = new Proxy(window.db, {
    get(target, key) {
      if (key !== 'query') return Reflect.get(target, key) as unknown;
      return async (sql: string, params?: Parameters<TestWindow['db']['query']>[1]) => {
        const rows = await target.query(sql, params);
        if (/\bWHERE id = \?/.test(sql)) await runOnce();
        return rows;
      };
    },
  });
  const sync: Services['sync'] = {
    ...window.sync,
    write: async (writes) => {
      await runOnce();
      return window.sync.write(writes);
    },
  };
  return { db, sync };
}

describe('a save racing a change made in another window', () => {
  const typeTitle = () => fireEvent.change(titleField(), { target: { value: 'Typed here' } });
  const clickPin = () => fireEvent.click(screen.getByRole('button', { name: 'Pin note' }));
  it.each([
    ['a typed title', 'a pin', typeTitle, { title: 'Typed here' }, { isPinned: true }],
    ['a typed title', 'a move to the trash', typeTitle, { title: 'Typed here' }, { deletedAt: 1_750_000_000_000 }],
    ['a pin', 'a new title', clickPin, { isPinned: true }, { title: 'Renamed elsewhere' }],
  ] as const)('saves %s here without undoing %s made there before the write', async (_mine, _theirs, act, mine, theirs) => {
    const other = await windows.open('note-w1');
    let changed = false;
    const services = servicesWithChangeMeanwhile(main, async () => {
      await other.save.notes([{ ...(await stored(noteA)), ...theirs, updatedAt: Date.now() }]);
      changed = true;
    });
    render(
      <ServicesProvider services={services}>
        <NoteRoutePage noteId={noteA} />
      </ServicesProvider>,
    );
    await until(() => screen.queryByRole('textbox', { name: 'Note body' }) !== null);
    act();
    const holds = (note: Note, fields: Partial<Note>) =>
      Object.entries(fields).every(([field, value]) => note[field as keyof Note] === value);
    await until(async () => changed && holds(await stored(noteA), mine));
    expect(await stored(noteA)).toMatchObject({ ...mine, ...theirs });
  });
});

describe('linked checklist items on the page', () => {
  const editorOf = () =>
    (screen.getByRole('textbox', { name: 'Note body' }) as unknown as { editor: import('@tiptap/core').Editor }).editor;
  const itemChecked = () => {
    let checked: unknown;
    editorOf().state.doc.descendants((node) => {
      if (node.type.name === 'taskItem') checked = node.attrs.checked;
    });
    return checked;
  };
  const doneAt = async () => (await main.db.query("SELECT done_at FROM tasks WHERE id = 't1'"))[0]?.done_at;

  it('ticks items when their task changes in another window, and completes the task when ticked here', async () => {
    const Y = await import('yjs');
    const { noteDoc, el, p, text } = await import('../../editor/testing/note-doc');
    const body = noteDoc(el('taskList', el('taskItem', { checked: false, taskId: 't1' }, p(text('Call Ann')))), p());
    await main.db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, 1)', [noteA, Y.encodeStateAsUpdate(body)]);
    await main.db.exec("INSERT INTO tasks (id, created_at, updated_at, title, source) VALUES ('t1', 1, 1, 'Call Ann', 'local')");
    await main.db.exec(
      "INSERT INTO links (id, created_at, updated_at, from_type, from_id, to_type, to_id, kind, source) VALUES ('l1', 1, 1, 'note', ?, 'task', 't1', 'attached', 'local')",
      [noteA],
    );
    await openRoute(noteA);
    const other = await windows.open('note-w1');
    const { taskFromRow } = await import('../../data/records');
    const task = taskFromRow((await other.db.query("SELECT * FROM tasks WHERE id = 't1'"))[0])!;
    await other.save.tasks([{ ...task, completedAt: 5, updatedAt: 5 }]);
    await until(() => itemChecked() === true);
    await windows.quiet();
    expect(main.writes).toEqual([]);

    act(() => {
      const editor = editorOf();
      let at = -1;
      editor.state.doc.descendants((node, pos) => {
        if (node.type.name === 'taskItem') at = pos;
      });
      editor.view.dispatch(editor.state.tr.setNodeAttribute(at, 'checked', false));
    });
    await until(async () => (await doneAt()) === null);
    expect(main.writes.map((batch) => batch.map((write) => write.table))).toEqual([['tasks']]);
  });

  it('makes a task and its link for an item converted here, in the note area', async () => {
    await main.db.exec("UPDATE notes SET area_id = 'area-9' WHERE id = ?", [noteA]);
    await openRoute(noteA);
    const editor = editorOf();
    act(() => {
      editor.commands.setContent('<ul data-type="taskList"><li data-type="taskItem"><p>Water plants</p></li></ul>');
      editor.commands.setTextSelection(3);
      editor.commands.convertChecklistItemToTask();
    });
    await until(async () => (await main.db.query("SELECT id FROM links WHERE kind = 'attached'")).length === 1);
    const [task] = await main.db.query('SELECT title, area_id FROM tasks');
    expect(task).toEqual({ title: 'Water plants', area_id: 'area-9' });
  });
});

/** A stored body holding a block this version does not know. */
async function futureUpdate(): Promise<Uint8Array> {
  const Y = await import('yjs');
  const doc = new Y.Doc();
  const block = new Y.XmlElement('futureBlock');
  doc.getXmlFragment('default').insert(0, [block]);
  return Y.encodeStateAsUpdate(doc);
}
