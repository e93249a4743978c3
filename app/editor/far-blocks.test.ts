// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { scaled, waitUntil } from '../../tests/support/wait';
import { longNoteClass, skipFrom } from './far-blocks';
import { createTestEditor } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

// jsdom lays nothing out: each block is drawn 30 px tall, one under the
// other, below the page's scroll position.
const row = 30;
let scrolledTo = 0;
const realRect = Element.prototype.getBoundingClientRect;

function layOutBlocks(): void {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const parent = this.parentElement;
    const index = parent?.classList.contains('ProseMirror') ? [...parent.children].indexOf(this) : 0;
    const top = index * row - scrolledTo;
    return { x: 0, y: top, top, left: 0, bottom: top + row, right: 600, width: 600, height: row, toJSON: () => ({}) } as DOMRect;
  };
}

beforeEach(() => {
  // The browser's find in page searches hidden="until-found" content: jsdom's does not know it.
  Object.defineProperty(HTMLElement.prototype, 'onbeforematch', { value: null, configurable: true, writable: true });
  scrolledTo = 0;
});

afterEach(() => {
  delete (HTMLElement.prototype as { onbeforematch?: unknown }).onbeforematch;
  Element.prototype.getBoundingClientRect = realRect;
  document.body.replaceChildren();
});

/** Block i: a heading, checklist, toggle, table, quote or code block by i % 10, else a paragraph; each holds "Block i". */
function mixedBlock(i: number): DocPart {
  const words = text(`Block ${i}`);
  switch (i % 10) {
    case 1:
      return el('heading', { level: 2 }, words);
    case 3:
      return el('taskList', el('taskItem', { checked: false }, p(words)));
    case 5:
      return el('details', el('detailsSummary', words), el('detailsContent', p(text('inside'))));
    case 7:
      return el('table', el('tableRow', el('tableCell', p(words))));
    case 8:
      return el('blockquote', p(words));
    case 9:
      return el('codeBlock', words);
    default:
      return p(words);
  }
}

async function openNote(blocks: number): Promise<{ editor: Editor; doc: Y.Doc }> {
  // Ending in a paragraph, so the editor adds no empty one after it.
  const doc = noteDoc(...Array.from({ length: blocks - 1 }, (_, i) => mixedBlock(i)), p(text('The end')));
  const { editor } = createTestEditor({ doc });
  layOutBlocks();
  await waitUntil('every block is in the editor', () => editor.state.doc.childCount === blocks);
  return { editor, doc };
}

const blockElement = (editor: Editor, index: number) => editor.view.dom.children[index] as HTMLElement;
/** Whether block i is left undrawn. */
const isUndrawn = (editor: Editor, index: number) => blockElement(editor, index).getAttribute('hidden') === 'until-found';

function scrollTo(index: number): void {
  scrolledTo = index * row;
  document.dispatchEvent(new Event('scroll'));
}

// Each test lays out a note of some 600 blocks in jsdom: 14–18 s on two busy
// cores, past the default limit when the machine is busier still.
describe('blocks far from the screen in a long note', { timeout: scaled(60_000) }, () => {
  it('leaves every far block undrawn, whatever the block, and draws a shorter note whole', async () => {
    const { editor, doc } = await openNote(skipFrom);
    const before = Y.encodeStateVector(doc);
    await waitUntil('the far blocks are left undrawn', () => !isUndrawn(editor, 0) && isUndrawn(editor, skipFrom - 10));
    expect(editor.view.dom.classList.contains(longNoteClass)).toBe(true);
    // Near the screen (the top), everything is drawn.
    for (let i = 0; i < 20; i += 1) expect(isUndrawn(editor, i)).toBe(false);
    const far = Array.from({ length: 10 }, (_, k) => 400 + k);
    expect(far.filter((i) => !isUndrawn(editor, i))).toEqual([]);
    expect(blockElement(editor, 405).querySelector('[hidden="until-found"]')).not.toBeNull(); // its own closed content
    // The marks are the page's only: the note is untouched.
    expect(Y.encodeStateVector(doc)).toEqual(before);
    expect(editor.state.doc.child(400).textContent).toBe('Block 400');

    const { editor: shorter } = await openNote(skipFrom - 1);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(shorter.view.dom.querySelectorAll('[hidden="until-found"]:not([data-type="detailsContent"])').length).toBe(0);
    expect(shorter.view.dom.classList.contains(longNoteClass)).toBe(false);
  });

  it('draws the blocks scrolled to, and the block the caret moves into at once', async () => {
    const { editor } = await openNote(skipFrom + 100);
    await waitUntil('the far blocks are left undrawn', () => !isUndrawn(editor, 0) && isUndrawn(editor, 400));
    scrollTo(400);
    for (const i of [380, 400, 420]) expect(isUndrawn(editor, i)).toBe(false);
    expect(isUndrawn(editor, 0)).toBe(true);
    expect(isUndrawn(editor, 590)).toBe(true);

    const start = editor.state.doc.resolve(0).posAtIndex(590, 0);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, start + 1)));
    expect(isUndrawn(editor, 590)).toBe(false);
    // Typing there leaves it drawn, and the far blocks stay as they were.
    editor.view.dispatch(editor.state.tr.insertText('typed '));
    expect(isUndrawn(editor, 590)).toBe(false);
    expect(isUndrawn(editor, 0)).toBe(true);
  });

  it('draws a far block when find in page matches text in it, before the browser scrolls there', async () => {
    const { editor } = await openNote(skipFrom);
    await waitUntil('the far blocks are left undrawn', () => !isUndrawn(editor, 0) && isUndrawn(editor, 450));
    blockElement(editor, 450).dispatchEvent(new Event('beforematch', { bubbles: true }));
    for (const i of [440, 450, 460]) expect(isUndrawn(editor, i)).toBe(false);
    expect(isUndrawn(editor, 0)).toBe(true);
  });

  // A match in a far toggle's closed content. The browser fires at each
  // hidden element around the match, innermost first, and shows each after
  // its event; a block marked after the browser looked for the match (a
  // measure at the scroll to the match before) gets no event of its own.
  it.each([
    ['the content, then the toggle', ['content', 'toggle']],
    ['the content only, its block marked after the browser looked', ['content']],
  ] as const)('opens and draws a far toggle when find fires at %s', async (_order, targets) => {
    const { editor } = await openNote(skipFrom);
    await waitUntil('the far blocks are left undrawn', () => !isUndrawn(editor, 0) && isUndrawn(editor, 305));
    const toggle = blockElement(editor, 305);
    const content = toggle.querySelector<HTMLElement>('[data-type="detailsContent"]')!;
    expect(content.getAttribute('hidden')).toBe('until-found');
    for (const name of targets) {
      const target = name === 'toggle' ? toggle : content;
      target.dispatchEvent(new Event('beforematch', { bubbles: true }));
      target.removeAttribute('hidden');
    }
    expect(isUndrawn(editor, 305)).toBe(false);
    expect(toggle.classList.contains('is-open')).toBe(true);
    expect(toggle.querySelector(':scope > button')!.getAttribute('aria-expanded')).toBe('true');
    expect(content.hasAttribute('hidden')).toBe(false);
    expect(isUndrawn(editor, 0)).toBe(true);
  });
});

describe("the caret's block in a long note", () => {
  const contained = (editor: Editor, index: number) => blockElement(editor, index).style.getPropertyValue('contain') === 'size layout';
  const caretInto = (editor: Editor, index: number) => {
    const start = editor.state.doc.resolve(0).posAtIndex(index, 0);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.near(editor.state.doc.resolve(start + 1))));
  };

  it('is laid out alone at its measured height, which it gives back when the caret leaves; lists and short notes are left alone', async () => {
    const { editor, doc } = await openNote(skipFrom);
    const before = Y.encodeStateVector(doc);
    caretInto(editor, 20);
    expect(contained(editor, 20)).toBe(true);
    expect(blockElement(editor, 20).style.height).toBe(`${row}px`);
    caretInto(editor, 21); // a heading
    expect(contained(editor, 21)).toBe(true);
    expect(blockElement(editor, 20).hasAttribute('style')).toBe(false);
    caretInto(editor, 23); // a checklist
    expect([21, 23].map((index) => contained(editor, index))).toEqual([false, false]);
    expect(Y.encodeStateVector(doc)).toEqual(before);

    const { editor: shorter } = await openNote(skipFrom - 1);
    caretInto(shorter, 20);
    expect(contained(shorter, 20)).toBe(false);
  });
});
