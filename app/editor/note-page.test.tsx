// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPendingWrites } from '../shell/flush';
import { NoteWindowPage } from '../shell/layouts/note-window-page';
import { toastStore } from '../ui/toast';
import { noteFromRow } from '../data/records';
import { NoteRoutePage, unknownContentMessage } from './note-page';
import { createTestWindows, insertNote, type TestWindow, type TestWindows } from './testing/windows';

const tracked: unknown[] = [];
vi.mock('../account/telemetry', () => ({ track: (event: unknown) => tracked.push(event) }));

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

/** Lets React, timers and the database work until `check` holds (or fails after 8 s). */
async function until(check: () => unknown | Promise<unknown>): Promise<void> {
  const deadline = Date.now() + 8000;
  for (;;) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    if ((await check()) !== false) return;
    if (Date.now() > deadline) throw new Error(`still not so: ${check.toString()}`);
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
    const toolbar = () => screen.getAllByRole('button').filter((button) => button.closest('.note-toolbar')).map((button) => button.getAttribute('aria-label'));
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

/** A stored body holding a block this version does not know. */
async function futureUpdate(): Promise<Uint8Array> {
  const Y = await import('yjs');
  const doc = new Y.Doc();
  const block = new Y.XmlElement('futureBlock');
  doc.getXmlFragment('default').insert(0, [block]);
  return Y.encodeStateAsUpdate(doc);
}
