// A table in a note is drawn as the table extension draws it (a wrapper
// holding the table), with the wrapper's height before it is first laid out
// set on it.
//
// In a long note a table far from the screen is left undrawn, like a
// paragraph (see far-blocks): a drawn table costs at every keystroke
// anywhere in the note, and a note's tables hold much of its text. An
// undrawn table that was never drawn is as tall as the height set on it,
// and takes its real height when it is drawn as it comes near the screen:
// the blocks below it move then, and a click aimed at one of them would
// land elsewhere. So the height set is the table's own, estimated from its
// text at the note column's full width (narrower windows wrap more); once
// drawn, the browser keeps the height it last had.
import { TableView } from '@tiptap/extension-table';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { noteLineEms } from './long-text';

// The note's drawing in ems of its text (editor.css): the column's width,
// a line, a cell's padding above and below and left and right, a border, and
// a character's mean advance in running text, words broken at spaces.
const columnWidth = 39.5;
const lineHeight = noteLineEms;
const cellPaddingBlock = 0.5;
const cellPaddingInline = 1;
const border = 1 / 16;
const characterWidth = 0.49;

/** How many lines a cell's text takes in a column `width` ems wide: each of its blocks starts a line. */
function cellLines(cell: ProseMirrorNode, width: number): number {
  const perLine = Math.max(1, Math.floor((width - cellPaddingInline) / characterWidth));
  let lines = 0;
  cell.forEach((block) => {
    lines += Math.max(1, Math.ceil(block.textContent.length / perLine));
  });
  return Math.max(1, lines);
}

/** The table's estimated height in ems, at the note column's full width and equal columns. */
export function tableHeight(table: ProseMirrorNode): number {
  let columns = 0;
  table.firstChild?.forEach((cell) => {
    columns += Number(cell.attrs.colspan) || 1;
  });
  const columnShare = columnWidth / Math.max(1, columns);
  let height = border;
  table.forEach((row) => {
    let lines = 1;
    row.forEach((cell) => {
      lines = Math.max(lines, cellLines(cell, columnShare * (Number(cell.attrs.colspan) || 1)));
    });
    height += lines * lineHeight + cellPaddingBlock + border;
  });
  return height;
}

export class NoteTableView extends TableView {
  private shownHeight = '';

  constructor(...args: ConstructorParameters<typeof TableView>) {
    super(...args);
    this.showHeight(args[0]);
  }

  override update(node: ProseMirrorNode): boolean {
    if (!super.update(node)) return false;
    this.showHeight(node);
    return true;
  }

  private showHeight(node: ProseMirrorNode): void {
    const value = `auto ${tableHeight(node).toFixed(2)}em`;
    if (value === this.shownHeight) return;
    this.shownHeight = value;
    this.dom.style.setProperty('contain-intrinsic-block-size', value);
  }
}
