// @vitest-environment jsdom
import type { Editor, JSONContent } from '@tiptap/core';
import { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createTestEditor, pressKey, typeText } from './testing/editor';
import { noteDoc, p, text } from './testing/note-doc';

afterEach(() => {
  vi.restoreAllMocks();
});

/** The link targets in the editor's first block, in order. */
function linksOf(editor: Editor, block = 0): string[] {
  const content = (editor.getJSON().content![block]!.content ?? []) as JSONContent[];
  return content.filter((node) => node.marks?.some((mark) => mark.type === 'link')).map((node) => node.marks![0]!.attrs!.href as string);
}

describe('the link finder', () => {
  it('still links an address ended by a space, a non-breaking space or Enter', () => {
    const cases: [string, (editor: Editor) => void][] = [
      ['a space', (editor) => typeText(editor, 'see https://a.example ')],
      ['a non-breaking space', (editor) => typeText(editor, 'see https://a.example\u00a0')],
      ['Enter', (editor) => (typeText(editor, 'see https://a.example'), pressKey(editor, 'Enter'))],
    ];
    for (const [name, type] of cases) {
      const { editor } = createTestEditor();
      editor.commands.focus();
      type(editor);
      expect(linksOf(editor), name).toEqual(['https://a.example']);
      editor.destroy();
    }
  });

  it('leaves the address alone while it is typed, and does not read the note from its start at each letter', () => {
    const blocks = Array.from({ length: 200 }, (_, i) => p(text(`Block ${i}`)));
    const { editor } = createTestEditor({ doc: noteDoc(...blocks) });
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    typeText(editor, ' ');
    const read = vi.spyOn(ProseMirrorNode.prototype, 'textBetween');
    typeText(editor, 'https://a.example');
    expect(read.mock.contexts.filter((node) => (node as ProseMirrorNode).type.name === 'doc')).toEqual([]);
    expect(linksOf(editor, 199)).toEqual([]);
    typeText(editor, ' ');
    expect(linksOf(editor, 199)).toEqual(['https://a.example']);
  });
});
