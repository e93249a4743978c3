// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { describe, expect, it } from 'vitest';
import { longRun, longTextKey, pieceClass, reachAround } from './long-text';
import { createTestEditor } from './testing/editor';
import { noteDoc, p, text } from './testing/note-doc';

// Numbered words, so that every offset is told apart.
const words = (count: number) => Array.from({ length: count }, (_, i) => `w${i}`).join(' ');
const long = words(20_000);

function piecesOf(editor: Editor): [number, number][] {
  const pieces = longTextKey.getState(editor.state)!;
  return pieces.set.find().map((piece) => [piece.from, piece.to]);
}

const pieceElements = (editor: Editor) => [...editor.view.dom.querySelectorAll(`.${pieceClass}`)];

function openAt(head: number, ...blocks: ReturnType<typeof p>[]): Editor {
  const { editor } = createTestEditor({ doc: noteDoc(...blocks) });
  editor.commands.setTextSelection(head);
  return editor;
}

describe('a long run of text drawn in pieces', () => {
  it('draws the text before and after the caret as pieces cut after a space, the text itself unchanged', () => {
    expect(long.length).toBeGreaterThan(longRun);
    const head = 1 + 60_000;
    const editor = openAt(head, p(text(long)));
    const [before, after] = piecesOf(editor);
    expect(before![0]).toBe(1);
    expect(after![1]).toBe(1 + long.length);
    for (const cut of [before![1], after![0]]) {
      expect(long[cut - 2]).toBe(' ');
      expect(Math.abs(Math.abs(cut - head) - reachAround())).toBeLessThan(300);
    }
    const paragraph = editor.view.dom.querySelector('p')!;
    expect(paragraph.textContent).toBe(long);
    expect(pieceElements(editor).map((element) => element.textContent)).toEqual([long.slice(0, before![1] - 1), long.slice(after![0] - 1)]);
  });

  it('keeps the pieces as drawn while typing goes on at the caret', () => {
    const editor = openAt(1 + 60_000, p(text(long)));
    const drawn = pieceElements(editor);
    const [, after] = piecesOf(editor);
    for (const character of 'typed') editor.view.dispatch(editor.state.tr.insertText(character));
    expect(pieceElements(editor)).toEqual(drawn);
    expect(drawn.every((element) => element.isConnected)).toBe(true);
    expect(piecesOf(editor)[1]).toEqual([after![0] + 5, after![1] + 5]);
    expect(editor.view.dom.querySelector('p')!.textContent).toBe(`${long.slice(0, 60_000)}typed${long.slice(60_000)}`);
  });

  it('cuts again around the caret when it comes near a cut, unless an input method is composing there, and draws no pieces elsewhere', () => {
    const editor = openAt(1 + 60_000, p(text(long)), p(text('short')));
    const [, after] = piecesOf(editor);
    const composed = editor.state.tr.setSelection(TextSelection.create(editor.state.doc, after![0] - 10)).insertText('ü');
    editor.view.dispatch(composed.setMeta('composition', 1));
    expect(piecesOf(editor)[1]).toEqual([after![0] + 1, after![1] + 1]);
    editor.commands.setTextSelection(after![0] - 10);
    const [again] = piecesOf(editor);
    expect(again![1]).toBeGreaterThan(after![0] - 10 - reachAround() - 300);
    // At the end of the text: only a piece before it.
    editor.commands.setTextSelection(1 + long.length);
    expect(piecesOf(editor)).toHaveLength(1);
    // In a short paragraph, or a long one's text shorter than a long run: none.
    editor.commands.setTextSelection(long.length + 4);
    expect(piecesOf(editor)).toEqual([]);
    expect(pieceElements(editor)).toEqual([]);
    const shortRun = openAt(5, p(text(words(3_000))));
    expect(piecesOf(shortRun)).toEqual([]);
  });

  it('draws more text around the caret in a taller window, so that the cuts stay as far out of sight', () => {
    const cutsAt = (height: number) => {
      const saved = window.innerHeight;
      Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
      try {
        const head = 1 + 60_000;
        const [before, after] = piecesOf(openAt(head, p(text(long))));
        return [head - before![1], after![0] - head];
      } finally {
        Object.defineProperty(window, 'innerHeight', { value: saved, configurable: true });
      }
    };
    const [short, tall] = [cutsAt(900), cutsAt(2400)];
    // At some 90 characters to a line of 26 pixels, more than two windows' height of lines either side.
    for (const distance of tall) expect(distance).toBeGreaterThan((2 * 2400 * 90) / 26);
    for (const distance of short) expect(distance).toBeLessThan(tall[0]! / 2);
  });
});
