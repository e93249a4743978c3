// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { NodeSelection, Plugin } from '@tiptap/pm/state';
import { yXmlFragmentToProseMirrorRootNode, ySyncPluginKey } from '@tiptap/y-tiptap';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { noteFragmentName } from './conversions';
import { boxTagName, eagerBlocks, isDrawnWhole, sliceBlocks } from './deferred-blocks';
import { createTestEditor, typeText } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';
import { scaled } from '../../tests/support/wait';

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

const blockCount = 1200;

function longNote(): Y.Doc {
  const parts: DocPart[] = [];
  for (let i = 0; i < blockCount; i += 1) {
    if (i % 100 === 50) parts.push(el('taskList', el('taskItem', { checked: false, taskId: `task-${i}` }, p(text(`Item ${i}`)))));
    else if (i % 10 === 4) parts.push(el('heading', { level: 2 }, text(`Section ${i}`)));
    else parts.push(p(text(`Paragraph ${i} with `), text('bold', { bold: {} }), text(' words')));
  }
  return noteDoc(...parts);
}

function blockStart(editor: Editor, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i += 1) pos += editor.state.doc.child(i).nodeSize;
  return pos;
}

function boxes(editor: Editor): Element[] {
  return [...editor.view.dom.children].filter((child) => child.localName === boxTagName);
}

async function drawnWhole(editor: Editor): Promise<void> {
  await expect.poll(() => isDrawnWhole(editor.view), { timeout: scaled(20_000) }).toBe(true);
}

/** The page of an editor that drew the same blocks as they arrived, one change at a time. */
function drawnAtOnce(editor: Editor): string {
  const reference = createTestEditor({ doc: noteDoc(p(text('a')), p(text('b'))) }).editor;
  const opening = reference.state.doc.content.size;
  reference.commands.insertContentAt(opening, editor.getJSON().content!);
  reference.commands.deleteRange({ from: 0, to: opening });
  expect(reference.state.doc.toJSON()).toEqual(editor.state.doc.toJSON());
  return reference.view.dom.innerHTML;
}

function stored(editor: Editor, doc: Y.Doc) {
  return yXmlFragmentToProseMirrorRootNode(doc.getXmlFragment(noteFragmentName), editor.schema).toJSON();
}

describe('a long note drawn a slice at a time', () => {
  it('opens with the first blocks drawn and the rest as boxes, which show their text from the next turn, then draws every block without writing', async () => {
    vi.useFakeTimers();
    const doc = longNote();
    const writes: Uint8Array[] = [];
    doc.on('update', (update: Uint8Array) => writes.push(update));
    const { editor } = createTestEditor({ doc });

    expect(editor.state.doc.childCount).toBe(blockCount);
    const waiting = boxes(editor);
    expect(waiting.length).toBeGreaterThan(blockCount - eagerBlocks - 2);
    expect(editor.view.dom.children[0]!.localName).not.toBe(boxTagName);
    expect(waiting.every((box) => box.textContent === '')).toBe(true);

    vi.advanceTimersToNextTimer();
    const left = boxes(editor);
    expect(left).toEqual(waiting.slice(sliceBlocks));
    const first = eagerBlocks + sliceBlocks;
    expect(left.map((box) => box.textContent).slice(0, 2)).toEqual([`Item ${first}`, `Paragraph ${first + 1} with bold words`]);

    vi.runAllTimers();
    expect(isDrawnWhole(editor.view)).toBe(true);
    expect(boxes(editor)).toEqual([]);
    expect(editor.view.dom.innerHTML).toBe(drawnAtOnce(editor));
    expect(writes).toEqual([]);
  });

  it('shows in every box the text of the block it stands for, also when the view hands a box another block', () => {
    vi.useFakeTimers();
    const { editor } = createTestEditor({ doc: longNote() });
    // The next slice comes with a change at the note's end (as a plugin or
    // the binding may add), so the view matches the blocks to the boxes anew.
    let armed = true;
    editor.registerPlugin(
      new Plugin({
        appendTransaction(transactions, _before, after) {
          if (!armed || transactions.some((tr) => tr.docChanged)) return null;
          armed = false;
          return after.tr.insertText('!', after.doc.content.size - 1).setMeta('addToHistory', false);
        },
      }),
    );
    vi.advanceTimersToNextTimer();

    expect(armed).toBe(false);
    const blocks = [...editor.view.dom.children];
    const left = boxes(editor);
    expect(left.length).toBeGreaterThan(0);
    for (const box of left) expect(box.textContent).toBe(editor.state.doc.child(blocks.indexOf(box)).textContent);
  });

  it('draws a waiting block as soon as the selection reaches it, so typing lands in it', async () => {
    const doc = longNote();
    const { editor } = createTestEditor({ doc });
    const index = blockCount - 20;
    const at = blockStart(editor, index) + 1;
    expect(editor.view.nodeDOM(at - 1)).toHaveProperty('localName', boxTagName);

    editor.commands.setTextSelection(at);
    expect(editor.view.nodeDOM(at - 1)!.nodeName).toBe('P');
    typeText(editor, 'Typed ');
    expect(editor.state.doc.child(index).textContent).toBe(`Typed Paragraph ${index} with bold words`);
    expect(stored(editor, doc)).toEqual(editor.state.doc.toJSON());

    await drawnWhole(editor);
    expect(editor.view.dom.innerHTML).toBe(drawnAtOnce(editor));
  });

  it('never leaves a whole waiting block selected, so typing cannot replace it', () => {
    const { editor, doc } = createTestEditor({ doc: longNote() });
    const index = blockCount - 30;
    const from = blockStart(editor, index);
    editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, from)));

    expect(editor.state.selection).not.toBeInstanceOf(NodeSelection);
    typeText(editor, 'x');
    expect(editor.state.doc.childCount).toBe(blockCount);
    expect(editor.state.doc.child(index).textContent).toBe(`xParagraph ${index} with bold words`);
    expect(stored(editor, doc)).toEqual(editor.state.doc.toJSON());
  });

  it('draws every block at a click on a waiting one, without selecting a block whole', () => {
    const { editor } = createTestEditor({ doc: longNote() });
    const box = boxes(editor)[500]!;
    const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: 10 });
    box.dispatchEvent(event);

    expect(event.defaultPrevented).toBe(true);
    expect(isDrawnWhole(editor.view)).toBe(true);
    expect(boxes(editor)).toEqual([]);
    expect(editor.state.selection).not.toBeInstanceOf(NodeSelection);
  });

  it('keeps a waiting box in step with changes from another device', async () => {
    vi.useFakeTimers();
    const doc = longNote();
    const { editor } = createTestEditor({ doc });
    const index = blockCount - 40;
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
    const paragraph = peer.getXmlFragment(noteFragmentName).get(index) as Y.XmlElement;
    const fromPeer = (change: () => void) => {
      const before = Y.encodeStateVector(peer);
      change();
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer, before));
    };
    const box = () => editor.view.nodeDOM(blockStart(editor, index)) as Element;

    // Before the box shows any text, and after.
    fromPeer(() => (paragraph.get(0) as Y.XmlText).insert(0, 'Remote '));
    vi.advanceTimersToNextTimer();
    expect(box().localName).toBe(boxTagName);
    expect(box().textContent).toBe(`Remote Paragraph ${index} with bold words`);
    fromPeer(() => {
      (paragraph.get(0) as Y.XmlText).insert(0, 'Again ');
      peer.getXmlFragment(noteFragmentName).push([new Y.XmlElement('paragraph')]);
    });
    expect(box().localName).toBe(boxTagName);
    expect(box().textContent).toBe(`Again Remote Paragraph ${index} with bold words`);
    expect(editor.state.doc.childCount).toBe(blockCount + 1);

    vi.runAllTimers();
    expect(isDrawnWhole(editor.view)).toBe(true);
    expect(editor.view.dom.innerHTML).toBe(drawnAtOnce(editor));
  });

  it('draws every box even when the binding draws the whole note again meanwhile', async () => {
    const doc = longNote();
    const { editor } = createTestEditor({ doc });
    expect(boxes(editor).length).toBeGreaterThan(0);
    (ySyncPluginKey.getState(editor.state) as { binding: { _forceRerender(): void } }).binding._forceRerender();

    await drawnWhole(editor);
    expect(boxes(editor)).toEqual([]);
    expect(editor.view.dom.innerHTML).toBe(drawnAtOnce(editor));
  });

  it('draws a short note at once', () => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text('One')), p(text('Two'))) });
    expect(isDrawnWhole(editor.view)).toBe(true);
    expect(boxes(editor)).toEqual([]);
  });
});
