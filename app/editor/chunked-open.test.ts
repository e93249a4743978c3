// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { afterOpen, chunkedOpenFrom, isOpening } from './chunked-open';
import { noteFragmentName } from './conversions';
import { createTestEditor, typeText } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

const blocks = 2000;

function longNote(): Y.Doc {
  const parts: DocPart[] = [];
  for (let i = 0; i < blocks; i += 1) {
    if (i % 10 === 1) parts.push(el('heading', { level: 2 }, text(`Block ${i}`)));
    else if (i % 10 === 3) parts.push(el('taskList', el('taskItem', { checked: false }, p(text(`Block ${i}`)))));
    else parts.push(p(text(`Block ${i} and some words`)));
  }
  return noteDoc(...parts);
}

/** The note as stored in the shared document. */
const stored = (editor: Editor, doc: Y.Doc) => yXmlFragmentToProseMirrorRootNode(doc.getXmlFragment(noteFragmentName), editor.schema);

const opened = (editor: Editor) => vi.waitFor(() => expect(isOpening(editor.view)).toBe(false));

/** A key pressed in the page, as the view receives it before the text it types. */
function pressInPage(editor: Editor): void {
  editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true }));
}

describe('a long note opens a screenful first', () => {
  it('shows the first blocks at once and every block later, writing nothing to the shared note', async () => {
    const doc = longNote();
    const before = Y.encodeStateVector(doc);
    const { editor } = createTestEditor({ doc });
    expect(isOpening(editor.view)).toBe(true);
    expect(editor.state.doc.childCount).toBeLessThan(blocks);
    expect(editor.state.doc.firstChild!.textContent).toBe('Block 0 and some words');
    await opened(editor);
    expect(editor.state.doc.toJSON()).toEqual(stored(editor, doc).toJSON());
    expect(editor.view.dom.childElementCount).toBe(blocks);
    expect(Y.encodeStateVector(doc)).toEqual(before);
  });

  it('opens a short note whole', () => {
    const parts = Array.from({ length: chunkedOpenFrom }, (_, i) => p(text(`Block ${i}`)));
    const { editor } = createTestEditor({ doc: noteDoc(...parts) });
    expect(isOpening(editor.view)).toBe(false);
    expect(editor.state.doc.childCount).toBe(chunkedOpenFrom);
  });

  it('refuses a change made without the user while blocks are still to come', async () => {
    const doc = longNote();
    const { editor } = createTestEditor({ doc });
    editor.view.dispatch(editor.state.tr.insertText('lost ', 1));
    expect(doc.getXmlFragment(noteFragmentName).length).toBe(blocks);
    await opened(editor);
    expect(editor.state.doc.toJSON()).toEqual(stored(editor, doc).toJSON());
    expect(editor.state.doc.firstChild!.textContent).toBe('Block 0 and some words');
  });

  it('takes in every block before the user types, and undo takes back only the typing', async () => {
    const doc = longNote();
    const { editor } = createTestEditor({ doc });
    editor.commands.setTextSelection(1);
    pressInPage(editor);
    expect(isOpening(editor.view)).toBe(false);
    typeText(editor, 'x');
    editor.commands.splitBlock();
    expect(doc.getXmlFragment(noteFragmentName).length).toBe(blocks + 1);
    expect(editor.state.doc.toJSON()).toEqual(stored(editor, doc).toJSON());
    // The typing and the split are one step of undo or two, as the time
    // between them falls; either way, undoing all there is takes back the
    // typing and nothing of the note it was typed into.
    let steps = 0;
    while (steps < 3 && editor.commands.undo()) steps += 1;
    expect(steps).toBeGreaterThan(0);
    expect(steps).toBeLessThanOrEqual(2);
    expect(editor.state.doc.childCount).toBe(blocks);
    expect(stored(editor, doc).toJSON()).toEqual(longNoteAsEditor(editor));
  });

  it('shows a change from another device that arrives during the open, and the two stay in step', async () => {
    const doc = longNote();
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    const { editor } = createTestEditor({ doc });
    const ticks: string[] = [];
    afterOpen(editor.view, () => ticks.push('open'));
    expect(ticks).toEqual([]);
    // Another device changes the first block and the last, and adds one at the end.
    const theirs = other.getXmlFragment(noteFragmentName);
    other.transact(() => {
      ((theirs.get(0) as Y.XmlElement).get(0) as Y.XmlText).insert(0, 'Theirs ');
      ((theirs.get(blocks - 1) as Y.XmlElement).get(0) as Y.XmlText).insert(0, 'Last ');
      const added = new Y.XmlElement('paragraph');
      added.insert(0, [new Y.XmlText('Added at the end')]);
      theirs.insert(blocks, [added]);
    });
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other));
    await opened(editor);
    expect(ticks).toEqual(['open']);
    expect(editor.state.doc.childCount).toBe(blocks + 1);
    expect(editor.state.doc.firstChild!.textContent).toBe('Theirs Block 0 and some words');
    expect(editor.state.doc.child(blocks - 1).textContent).toBe(`Last Block ${blocks - 1} and some words`);
    expect(editor.state.doc.toJSON()).toEqual(stored(editor, doc).toJSON());
    // A later edit here reaches the other device whole.
    typeText(editor, 'y');
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc, Y.encodeStateVector(other)));
    expect(yXmlFragmentToProseMirrorRootNode(theirs, editor.schema).toJSON()).toEqual(editor.state.doc.toJSON());
  });
});

/** The long note as the editor reads it before any change. */
function longNoteAsEditor(editor: Editor): unknown {
  return yXmlFragmentToProseMirrorRootNode(longNote().getXmlFragment(noteFragmentName), editor.schema).toJSON();
}
