// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { historyCommandOf, type HistoryCommand } from './history-keys';
import { createTestEditor } from './testing/editor';
import { noteDoc, p, text } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

const key = (key: string, held: { shift?: boolean; ctrl?: boolean; meta?: boolean; alt?: boolean; code?: string } = {}) => ({
  key,
  code: held.code ?? `Key${key.toUpperCase()}`,
  shiftKey: held.shift ?? false,
  ctrlKey: held.ctrl ?? false,
  metaKey: held.meta ?? false,
  altKey: held.alt ?? false,
  isComposing: false,
});

describe('historyCommandOf', () => {
  it.each<[string, ReturnType<typeof key>, boolean, HistoryCommand | undefined]>([
    ['Ctrl+Z', key('z', { ctrl: true }), false, 'undo'],
    ['Ctrl+Shift+Z sent as "Z"', key('Z', { ctrl: true, shift: true }), false, 'redo'],
    ['Ctrl+Shift+Z sent as "z" with Shift', key('z', { ctrl: true, shift: true }), false, 'redo'],
    ['Ctrl+Y', key('y', { ctrl: true }), false, 'redo'],
    ['Ctrl+Shift+Y', key('Y', { ctrl: true, shift: true }), false, 'redo'],
    ['Ctrl+Shift+Z under a Cyrillic layout', key('Я', { ctrl: true, shift: true, code: 'KeyZ' }), false, 'redo'],
    ['Ctrl+Z under a Cyrillic layout', key('я', { ctrl: true, code: 'KeyZ' }), false, 'undo'],
    ['Cmd+Shift+Z on a Mac', key('z', { meta: true, shift: true }), true, 'redo'],
    ['Cmd+Z on a Mac', key('z', { meta: true }), true, 'undo'],
    ['Ctrl+Z on a Mac', key('z', { ctrl: true }), true, undefined],
    ['Meta+Z elsewhere', key('z', { meta: true }), false, undefined],
    ['Ctrl+Alt+Z', key('z', { ctrl: true, alt: true }), false, undefined],
    ['Z alone', key('z'), false, undefined],
    ['Shift+Z alone', key('Z', { shift: true }), false, undefined],
    ['Ctrl+X', key('x', { ctrl: true }), false, undefined],
  ])('%s', (_name, event, isMac, expected) => {
    expect(historyCommandOf(event, isMac)).toBe(expected);
  });

  it('gives nothing while an input method composes', () => {
    expect(historyCommandOf({ ...key('z', { ctrl: true }), isComposing: true }, false)).toBeUndefined();
  });
});

describe('the editor', () => {
  /** Presses a key on the editor as the browser would; true when the editor took it. */
  function press(target: Element, init: KeyboardEventInit): boolean {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it('takes Ctrl+Shift+Z with nothing to redo without undoing, however the key is sent', () => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text('Kept'))) });
    editor.chain().focus().setTextSelection(5).run();
    // One step of the history, however long typing it would take.
    editor.view.dispatch(editor.state.tr.insertText(' typed'));
    for (const sent of ['z', 'Z']) {
      expect(press(editor.view.dom, { key: sent, code: 'KeyZ', ctrlKey: true, shiftKey: true })).toBe(true);
      expect(editor.state.doc.textContent).toBe('Kept typed');
    }
    expect(press(editor.view.dom, { key: 'z', code: 'KeyZ', ctrlKey: true })).toBe(true);
    expect(editor.state.doc.textContent).toBe('Kept');
    expect(press(editor.view.dom, { key: 'z', code: 'KeyZ', ctrlKey: true, shiftKey: true })).toBe(true);
    expect(editor.state.doc.textContent).toBe('Kept typed');
  });
});
