// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createTestEditor } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

/** Presses character keys as the keyboard does; gives whether the page's own insertion was prevented each time. */
function pressCharacters(editor: Editor, characters: string): boolean[] {
  return [...characters].map((character) => {
    const event = new KeyboardEvent('keypress', {
      key: character,
      charCode: character.codePointAt(0),
      bubbles: true,
      cancelable: true,
    });
    return !editor.view.dom.dispatchEvent(event);
  });
}

const long = 'word '.repeat(400);

describe('typed characters', () => {
  const cases: [string, DocPart[], number, string, unknown][] = [
    [
      'plain text lands at the caret in the middle of a long paragraph',
      [p(text(long))],
      1 + 1000,
      'abc',
      [{ type: 'paragraph', content: [{ type: 'text', text: `${long.slice(0, 1000)}abc${long.slice(1000)}` }] }],
    ],
    [
      'bold markup at the end of a long paragraph',
      [p(text(long))],
      1 + long.length,
      '**bold** ',
      [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: long },
            { type: 'text', text: 'bold', marks: [{ type: 'bold' }] },
            { type: 'text', text: ' ' },
          ],
        },
      ],
    ],
    [
      'a toggle from the start of a block',
      [p(text('rest'))],
      1,
      '>> ',
      [
        {
          type: 'details',
          content: [
            { type: 'detailsSummary' },
            { type: 'detailsContent', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'rest' }] }] },
          ],
        },
        { type: 'paragraph' },
      ],
    ],
    [
      'no toggle far into a long paragraph',
      [p(text(long))],
      1 + long.length,
      '>> ',
      [{ type: 'paragraph', content: [{ type: 'text', text: `${long}>> ` }] }],
    ],
    [
      'a heading after a long paragraph',
      [p(text(long)), p()],
      long.length + 3,
      '## Plans',
      [
        { type: 'paragraph', content: [{ type: 'text', text: long }] },
        { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Plans' }] },
        { type: 'paragraph' },
      ],
    ],
  ];
  it.each(cases)('%s', (_name, blocks, caret, typed, expected) => {
    const { editor } = createTestEditor({ doc: noteDoc(...blocks) });
    editor.commands.setTextSelection(caret);
    expect(pressCharacters(editor, typed)).toEqual([...typed].map(() => true));
    expect(editor.getJSON().content).toEqual(expected);
  });

  it('shows the typed text with the caret after it without the view moving the caret', () => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text(long))) });
    editor.view.focus();
    editor.commands.setTextSelection(1 + 1000);
    const caretMoves = vi.spyOn(Selection.prototype, 'collapse');
    const selectionExtends = vi.spyOn(Selection.prototype, 'extend');
    pressCharacters(editor, 'abc');
    const page = getSelection()!;
    expect([caretMoves.mock.calls.length, selectionExtends.mock.calls.length]).toEqual([0, 0]);
    expect(page.anchorNode!.textContent).toBe(`${long.slice(0, 1000)}abc${long.slice(1000)}`);
    expect(page.anchorOffset).toBe(1003);
    vi.restoreAllMocks();
  });

  it('leaves code blocks to the browser', () => {
    const { editor } = createTestEditor({ doc: noteDoc(el('codeBlock', text('let x'))) });
    editor.commands.setTextSelection(3);
    expect(pressCharacters(editor, 'y')).toEqual([false]);
  });
});
