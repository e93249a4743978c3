// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
import { yXmlFragmentToProseMirrorRootNode } from '@tiptap/y-tiptap';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { noteFragmentName } from './conversions';
import { createTestEditor, typeText } from './testing/editor';
import { el, noteDoc, p, text } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

/** Two editors on two documents that pass every update to each other at once. */
function twoEditors(): { a: Editor; b: Editor; docA: Y.Doc; docB: Y.Doc } {
  const docA = noteDoc(
    p(text('First block')),
    el('heading', { level: 2 }, text('A heading')),
    p(text('Some '), text('bold', { bold: {} }), text(' words')),
    el('taskList', el('taskItem', { checked: false, taskId: 'task-1' }, p(text('Linked item')))),
    p(text('Middle block')),
    p(text('Last block')),
  );
  const docB = new Y.Doc();
  Y.applyUpdate(docB, Y.encodeStateAsUpdate(docA));
  docA.on('update', (update: Uint8Array, origin: unknown) => origin !== 'peer' && Y.applyUpdate(docB, update, 'peer'));
  docB.on('update', (update: Uint8Array, origin: unknown) => origin !== 'peer' && Y.applyUpdate(docA, update, 'peer'));
  const a = createTestEditor({ doc: docA }).editor;
  const b = createTestEditor({ doc: docB }).editor;
  // The first change after an editor opens compares the whole note.
  for (const editor of [a, b]) editor.commands.setTextSelection(1);
  return { a, b, docA, docB };
}

/** Where the index-th top-level block starts, inside it. */
function blockStart(editor: Editor, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += editor.state.doc.child(i).nodeSize;
  return pos + 1;
}

/** Where the first text of the index-th top-level block starts. */
function textStart(editor: Editor, index: number): number {
  const start = blockStart(editor, index);
  let at: number | undefined;
  editor.state.doc.nodesBetween(start - 1, start - 1 + editor.state.doc.child(index).nodeSize, (node, pos) => {
    if (at === undefined && node.isTextblock) at = pos + 1;
    return at === undefined;
  });
  return at!;
}

function expectInStep(a: Editor, docA: Y.Doc, b: Editor): void {
  const stored = yXmlFragmentToProseMirrorRootNode(docA.getXmlFragment(noteFragmentName), a.schema);
  expect(stored.toJSON()).toEqual(a.state.doc.toJSON());
  expect(b.state.doc.toJSON()).toEqual(a.state.doc.toJSON());
}

const edits: [string, (editor: Editor) => void][] = [
  ['typing in a block in the middle', (e) => e.view.dispatch(e.state.tr.insertText('new ', textStart(e, 4)))],
  ['typing inside a checklist item', (e) => e.view.dispatch(e.state.tr.insertText('still ', textStart(e, 3)))],
  [
    'a mark over part of a block',
    (e) =>
      e
        .chain()
        .setTextSelection({ from: textStart(e, 0), to: textStart(e, 0) + 5 })
        .toggleItalic()
        .run(),
  ],
  [
    'taking a mark off',
    (e) =>
      e
        .chain()
        .setTextSelection({ from: textStart(e, 2) + 5, to: textStart(e, 2) + 9 })
        .toggleBold()
        .run(),
  ],
  [
    'ticking an item',
    (e) => {
      const at = blockStart(e, 3);
      const item = e.state.doc.nodeAt(at)!;
      e.view.dispatch(e.state.tr.setNodeMarkup(at, undefined, { ...item.attrs, checked: true }));
    },
  ],
  ['typing inside a bold word', (e) => e.view.dispatch(e.state.tr.insertText('er', textStart(e, 2) + 7))],
  [
    'typing with a mark taken up at the caret',
    (e) => {
      e.chain()
        .setTextSelection(textStart(e, 4) + 6)
        .toggleItalic()
        .run();
      e.view.dispatch(e.state.tr.insertText('slanted'));
    },
  ],
  ['typing plain text right after a bold word', (e) => e.view.dispatch(e.state.tr.insertText(' plain', textStart(e, 2) + 9, undefined))],
  ['deleting a character', (e) => e.view.dispatch(e.state.tr.delete(textStart(e, 1) + 1, textStart(e, 1) + 2))],
  ['typing over a selection across a mark', (e) => e.view.dispatch(e.state.tr.insertText('X', textStart(e, 2) + 3, textStart(e, 2) + 7))],
  ['deleting the whole text of a block', (e) => e.view.dispatch(e.state.tr.delete(textStart(e, 5), textStart(e, 5) + 10))],
  [
    'typing into an empty block',
    (e) => {
      e.view.dispatch(e.state.tr.delete(textStart(e, 5), textStart(e, 5) + 10));
      e.view.dispatch(e.state.tr.insertText('filled', textStart(e, 5)));
    },
  ],
  [
    'typing next to a hard break',
    (e) => e.view.dispatch(e.state.tr.insert(textStart(e, 4) + 6, e.schema.nodes.hardBreak!.create()).insertText('y', textStart(e, 4) + 2)),
  ],
  ['changing a heading level', (e) => e.chain().setTextSelection(textStart(e, 1)).setHeading({ level: 3 }).run()],
  ['a block turned into another kind', (e) => e.chain().setTextSelection(textStart(e, 1)).setParagraph().run()],
  ['two blocks in one change', (e) => e.view.dispatch(e.state.tr.insertText('end', textStart(e, 5)).insertText('start', textStart(e, 0)))],
  [
    'a block split in two',
    (e) =>
      e
        .chain()
        .setTextSelection(textStart(e, 4) + 3)
        .splitBlock()
        .run(),
  ],
  ['blocks joined', (e) => e.view.dispatch(e.state.tr.delete(textStart(e, 4) + 2, textStart(e, 5) + 2))],
  ['a block deleted', (e) => e.view.dispatch(e.state.tr.delete(blockStart(e, 4) - 1, blockStart(e, 5) - 1))],
  ['a caret move only', (e) => e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, textStart(e, 2))))],
];

describe('writing editor changes into the shared document', () => {
  it.each(edits)('keeps both devices in step after %s', (_name, edit) => {
    const { a, b, docA } = twoEditors();
    edit(a);
    expectInStep(a, docA, b);
    // The next keystroke goes through the same step again.
    a.view.dispatch(a.state.tr.insertText('!', textStart(a, 0)));
    expectInStep(a, docA, b);
  });

  it("writes further typing into a block's shared text without comparing the whole text again", () => {
    const { a, b, docA } = twoEditors();
    a.chain()
      .focus()
      .setTextSelection(textStart(a, 2) + 7)
      .run();
    // The first change of a block read from the shared document compares it once.
    typeText(a, 'e');
    const compare = vi.spyOn(Y.XmlText.prototype, 'applyDelta');
    try {
      typeText(a, 'rr');
      a.view.dispatch(a.state.tr.delete(a.state.selection.from - 1, a.state.selection.from));
      a.view.dispatch(a.state.tr.insertText('X', textStart(a, 2) + 1, textStart(a, 2) + 3));
      expect(compare).not.toHaveBeenCalled();
    } finally {
      compare.mockRestore();
    }
    expect(a.state.doc.child(2).textContent).toBe('SXe boerld words');
    expectInStep(a, docA, b);
  });

  it('keeps devices in step when their edits alternate, in one block and in others', () => {
    const { a, b, docA } = twoEditors();
    for (let round = 0; round < 6; round += 1) {
      a.view.dispatch(a.state.tr.insertText(`a${round}`, textStart(a, round % 2 === 0 ? 4 : 0)));
      b.view.dispatch(b.state.tr.insertText(`b${round}`, textStart(b, 4) + 2));
      expectInStep(a, docA, b);
    }
    expect(a.state.doc.child(4).textContent).toContain('b5');
    expect(a.state.doc.child(4).textContent).toContain('a4');
  });

  it('writes into the right block through a long run of mixed edits on both devices', () => {
    const { a, b, docA } = twoEditors();
    let seed = 7;
    const next = (below: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % below;
    };
    const someBlock = (e: Editor) => next(e.state.doc.childCount);
    const steps: ((e: Editor) => void)[] = [
      (e) => e.view.dispatch(e.state.tr.insertText('t', textStart(e, someBlock(e)))),
      (e) => e.view.dispatch(e.state.tr.insertText('u', textStart(e, someBlock(e)) + 1)),
      (e) => e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, textStart(e, someBlock(e))))),
      (e) =>
        e
          .chain()
          .setTextSelection(textStart(e, someBlock(e)) + 1)
          .splitBlock()
          .run(),
      (e) => {
        if (e.state.doc.childCount < 4) return;
        const index = 1 + next(e.state.doc.childCount - 2);
        e.view.dispatch(e.state.tr.delete(blockStart(e, index) - 1, blockStart(e, index + 1) - 1));
      },
    ];
    for (let round = 0; round < 80; round += 1) {
      const editor = next(4) === 0 ? b : a;
      steps[next(steps.length)]!(editor);
      expectInStep(a, docA, b);
    }
  });

  it('undoes and redoes typing made block by block', () => {
    const { a, b, docA } = twoEditors();
    a.chain().focus().setTextSelection(textStart(a, 4)).run();
    typeText(a, 'abc');
    expect(a.state.doc.child(4).textContent).toBe('abcMiddle block');
    // The three keys are one step of undo or several, as the time between
    // them falls: all the undo there is takes the typing back, all the redo
    // brings it again.
    for (let steps = 0; steps < 3 && a.commands.undo(); steps += 1);
    expect(a.state.doc.child(4).textContent).toBe('Middle block');
    expectInStep(a, docA, b);
    for (let steps = 0; steps < 3 && a.commands.redo(); steps += 1);
    expect(b.state.doc.child(4).textContent).toBe('abcMiddle block');
    expectInStep(a, docA, b);
  });
});

describe('an editor whose plugins change', () => {
  it('keeps the blocks it shows, and still sends and receives changes', () => {
    const { a, b, docA } = twoEditors();
    const drawn = [...a.view.dom.children];
    const doc = a.state.doc;
    // What the page's editor component does once the editor is shown.
    a.registerPlugin(new Plugin({ key: new PluginKey('added') }));
    expect([...a.view.dom.children]).toEqual(drawn);
    expect(drawn.every((block, index) => a.view.dom.children[index] === block)).toBe(true);
    expect(a.state.doc).toBe(doc);
    a.chain().focus().setTextSelection(textStart(a, 4)).run();
    typeText(a, 'abc');
    b.chain().setTextSelection(textStart(b, 0)).run();
    typeText(b, 'xy');
    expect(a.state.doc.child(0).textContent).toBe('xyFirst block');
    expect(b.state.doc.child(4).textContent).toBe('abcMiddle block');
    expectInStep(a, docA, b);
  });

  it('reads the shared document again when it changed while the views were away', () => {
    const { a, b, docA } = twoEditors();
    // A plugin ahead of the binding whose view, made again, changes the shared document.
    a.registerPlugin(
      new Plugin({
        key: new PluginKey('writes'),
        view: () => {
          docA.getXmlFragment(noteFragmentName).delete(0, 1);
          return {};
        },
      }),
      (plugin, plugins) => [plugin, ...plugins],
    );
    expect(a.state.doc.child(0).textContent).toBe('A heading');
    expect(a.view.dom.children[0]!.textContent).toBe('A heading');
    expectInStep(a, docA, b);
  });
});
