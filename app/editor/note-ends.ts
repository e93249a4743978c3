// Ctrl+Home and Ctrl+End (with Shift, extending the selection) go to the
// start and end of the note in the editor itself. The browser's own movement
// lays out the blocks it passes, and the blocks it skips while they are off
// screen can stop it short: it would leave the caret at the start of the
// last block instead of after its text.
import { Extension } from '@tiptap/core';
import { Selection, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

function moveToEdge(view: EditorView, edge: 'start' | 'end', extend: boolean): boolean {
  const { state } = view;
  const target = edge === 'start' ? Selection.atStart(state.doc) : Selection.atEnd(state.doc);
  const selection = extend ? TextSelection.between(state.selection.$anchor, target.$head) : target;
  view.dispatch(state.tr.setSelection(selection).scrollIntoView());
  return true;
}

export const noteEnds = Extension.create({
  name: 'noteEnds',

  addKeyboardShortcuts() {
    const view = () => this.editor.view;
    return {
      'Mod-Home': () => moveToEdge(view(), 'start', false),
      'Mod-End': () => moveToEdge(view(), 'end', false),
      'Shift-Mod-Home': () => moveToEdge(view(), 'start', true),
      'Shift-Mod-End': () => moveToEdge(view(), 'end', true),
    };
  },
});
