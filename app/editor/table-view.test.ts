// @vitest-environment jsdom
import { getSchema } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { describe, expect, it } from 'vitest';
import { noteSchemaExtensions } from './extensions';
import { tableHeight } from './table-view';
import { createTestEditor, typeText } from './testing/editor';
import { el, noteDoc, p, text } from './testing/note-doc';

const schema = getSchema(noteSchemaExtensions());
const paragraph = (value: string) => ({ type: 'paragraph', content: value ? [{ type: 'text', text: value }] : [] });
const cell = (type: string, ...paragraphs: string[]) => ({ type, attrs: {}, content: paragraphs.map(paragraph) });
const table = (...rows: ReturnType<typeof cell>[][]): ProseMirrorNode =>
  schema.nodeFromJSON({ type: 'table', content: rows.map((cells) => ({ type: 'tableRow', content: cells })) });
const words = (length: number) => `y${' and some words of text'.repeat(40)}`.slice(0, length);
const px = (em: number) => em * 16;

describe("a table's height before it is drawn", () => {
  // Heights Chromium draws at the note column's full width (632 px), a heading
  // row above a row whose second cell holds running text of this length.
  it.each([
    [24, 71.78],
    [93, 124.56],
    [162, 177.34],
    [231, 230.13],
    [300, 256.52],
    [369, 309.3],
    [438, 362.08],
  ])('%i characters in a half-width cell: %f px', (length, drawn) => {
    const height = tableHeight(
      table([cell('tableHeader', 'Block 7 A'), cell('tableHeader', 'B')], [cell('tableCell', 'x'), cell('tableCell', words(length))]),
    );
    expect(Math.abs(px(height) - drawn)).toBeLessThan(0.5);
  });

  it('counts each block of a cell from a new line, an empty cell as one line, the tallest cell of a row, and wider columns for fewer cells', () => {
    const oneLine = tableHeight(table([cell('tableCell', 'a')]));
    const lineHeight = 1.65;
    expect(tableHeight(table([cell('tableCell', 'a', 'b', '')]))).toBeCloseTo(oneLine + 2 * lineHeight);
    expect(tableHeight(table([cell('tableCell', ''), cell('tableCell', 'a', 'b')]))).toBeCloseTo(oneLine + lineHeight);
    // Seventy characters fit one line across the column, not in a third of it.
    expect(tableHeight(table([cell('tableCell', words(70))]))).toBeCloseTo(oneLine);
    expect(tableHeight(table([cell('tableCell', words(70)), cell('tableCell', ''), cell('tableCell', '')]))).toBeCloseTo(
      oneLine + 2 * lineHeight,
    );
  });
});

describe('the table view', () => {
  it('sets the estimate on the wrapper and follows the text typed into the table', () => {
    const doc = noteDoc(el('table', el('tableRow', el('tableCell', p(text('a'))), el('tableCell', p(text('b'))))));
    const { editor } = createTestEditor({ doc });
    const wrapper = editor.view.dom.querySelector<HTMLElement>('.tableWrapper')!;
    const shown = () => wrapper.style.getPropertyValue('contain-intrinsic-block-size');
    const expected = () => {
      let height = 0;
      editor.state.doc.descendants((node) => {
        if (node.type.name === 'table') height = tableHeight(node);
        return node.type.name !== 'table';
      });
      return `auto ${height.toFixed(2)}em`;
    };
    expect(shown()).toBe(expected());
    const before = shown();
    let afterB = 0;
    editor.state.doc.descendants((node, at) => {
      if (node.isText && node.text === 'b') afterB = at + 1;
    });
    editor.commands.setTextSelection(afterB);
    typeText(editor, words(120));
    expect(shown()).toBe(expected());
    expect(shown()).not.toBe(before);
  });
});
