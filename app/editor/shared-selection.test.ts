// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { getRelativeSelection, ySyncPluginKey, type ProsemirrorBinding } from '@tiptap/y-tiptap';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { finishOpen } from './chunked-open';
import { noteFragmentName } from './conversions';
import { relativeSelection } from './shared-selection';
import { createTestEditor, pressKey, typeText } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

const bindingOf = (editor: Editor) => (ySyncPluginKey.getState(editor.state) as { binding: ProsemirrorBinding }).binding;

/** Every position where a text selection can stand. */
function textPositions(editor: Editor): number[] {
  const positions: number[] = [];
  const { doc } = editor.state;
  for (let pos = 0; pos <= doc.content.size; pos += 1) if (doc.resolve(pos).parent.inlineContent) positions.push(pos);
  return positions;
}

/** Each block kind a selection can stand in, text alone or not. */
const mixedBlocks: DocPart[] = [
  p(text('First block')),
  el('heading', { level: 2 }, text('A heading')),
  p(text('Some '), text('bold', { bold: {} }), text(' words')),
  p(),
  el('taskList', el('taskItem', { checked: false, taskId: 'task-1' }, p(text('Linked item')))),
  el('bulletList', el('listItem', p(text('One'))), el('listItem', p(text('Two')), el('bulletList', el('listItem', p(text('Inner')))))),
  el('blockquote', p(text('Quoted')), p(text('twice'))),
  el('codeBlock', { language: null }, text('let x = 1;')),
  p(
    text('Before '),
    el('mention', { entityType: 'task', entityId: 'task-2', label: 'A task' }),
    text(' after'),
    el('hardBreak'),
    text('end'),
  ),
  p(text('Last block')),
];

function longNote(blocks: number): Y.Doc {
  return noteDoc(...Array.from({ length: blocks }, (_, index) => p(text(`Block ${index} text`))));
}

/** The position inside the index-th top-level block's text, `offset` characters in. */
function inBlock(editor: Editor, index: number, offset: number): number {
  return editor.state.doc.resolve(0).posAtIndex(index, 0) + 1 + offset;
}

describe("the selection's place in the shared note", () => {
  it('is the place the binding walks to, at every place a caret can stand, before and after edits here and elsewhere', () => {
    const doc = noteDoc(...mixedBlocks);
    const { editor } = createTestEditor({ doc });
    const binding = bindingOf(editor);
    const blockAt = (index: number) => binding.type.get(index);
    const expectSamePlaces = (stage: string) => {
      for (const pos of textPositions(editor)) {
        const state = editor.state.apply(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, pos)));
        expect(relativeSelection(binding, state, blockAt), `${stage}, at ${pos}`).toEqual(getRelativeSelection(binding, state));
      }
    };
    expectSamePlaces('as opened');
    editor.commands.setTextSelection(inBlock(editor, 2, 5));
    typeText(editor, 'very ');
    expectSamePlaces('after typing');
    // A change from elsewhere: a block comes in above.
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    other.getXmlFragment(noteFragmentName).insert(1, [new Y.XmlElement('paragraph')]);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other, Y.encodeStateVector(doc)));
    expectSamePlaces('after a change from elsewhere');
  });

  it('is found without walking the blocks above the caret at a keystroke, and still keeps the caret across changes from elsewhere and undo', () => {
    const doc = longNote(600);
    const { editor } = createTestEditor({ doc });
    finishOpen(editor.view);
    const binding = bindingOf(editor);
    editor.commands.setTextSelection(inBlock(editor, 500, 5));
    typeText(editor, 'a');
    // Every block the binding's walk passes is looked up in its record.
    let lookups = 0;
    const get = binding.mapping.get.bind(binding.mapping);
    binding.mapping.get = (key) => {
      lookups += 1;
      return get(key);
    };
    typeText(editor, 'bc');
    expect(lookups).toBeLessThan(100);

    // Another device adds a block at the top: the caret stays after the typed text.
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    const top = new Y.XmlElement('paragraph');
    top.insert(0, [new Y.XmlText('New first block')]);
    other.getXmlFragment(noteFragmentName).insert(0, [top]);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other, Y.encodeStateVector(doc)));
    expect(editor.state.doc.child(501).textContent).toBe('Blockabc 500 text');
    expect(editor.state.selection.head).toBe(inBlock(editor, 501, 8));

    // Undo takes the typing back and puts the caret where it began.
    pressKey(editor, 'Mod-z');
    expect(editor.state.doc.child(501).textContent).toBe('Block 500 text');
    expect(editor.state.selection.head).toBe(inBlock(editor, 501, 5));
  });
});
