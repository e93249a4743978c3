// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { createTestEditor, pressKey } from './testing/editor';
import { el, noteDoc, p, text } from './testing/note-doc';

const editors: Editor[] = [];

afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
});

describe('Ctrl+Home and Ctrl+End', () => {
  // The caret goes into the text of the first and last blocks, past a checklist.
  const doc = () =>
    noteDoc(
      el('heading', { level: 2 }, text('Top')),
      p(text('middle')),
      el('taskList', el('taskItem', { checked: false }, p(text('item')))),
      p(text('the end')),
    );
  const cases: [string, number, { from: string; to: string }][] = [
    ['Mod-End', 10, { from: 'the end|', to: 'the end|' }],
    ['Mod-Home', 10, { from: '|Top', to: '|Top' }],
    ['Shift-Mod-End', 10, { from: 'midd|le', to: 'the end|' }],
    ['Shift-Mod-Home', 10, { from: '|Top', to: 'midd|le' }],
  ];
  it.each(cases)('%s from the middle of the note', (key, caret, expected) => {
    const { editor } = createTestEditor({ doc: doc() });
    editors.push(editor);
    editor.commands.setTextSelection(caret);
    expect(pressKey(editor, key)).toBe(true);
    const { from, to, $from, $to } = editor.state.selection;
    const at = (offset: number, node: typeof $from.parent) => `${node.textContent.slice(0, offset)}|${node.textContent.slice(offset)}`;
    expect({ from: at($from.parentOffset, $from.parent), to: at($to.parentOffset, $to.parent) }).toEqual(expected);
    expect(from <= to).toBe(true);
  });
});
