// The undo and redo keys of the note editor: Mod-z undoes; Mod-y and
// Shift-Mod-z redo (Mod is Command on a Mac, Control elsewhere).
//
// A redo key is always the editor's, also with nothing left to redo: left
// unhandled, the editor's own key lookup goes on to try the key without its
// Shift, and Shift-Mod-z arriving as a lower-case "z" with Shift (as some
// keyboards and drivers send it) would undo. Keys match by the letter typed
// or, under layouts of other scripts, by the physical key.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';

export type HistoryCommand = 'undo' | 'redo';

type HistoryKeyEvent = Pick<KeyboardEvent, 'key' | 'code' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing'>;

const onMac = typeof navigator !== 'undefined' && /Mac|iP(hone|[oa]d)/.test(navigator.platform);

function letterOf(event: HistoryKeyEvent): string | undefined {
  if (/^[A-Za-z]$/.test(event.key)) return event.key.toLowerCase();
  return /^Key([A-Z])$/.exec(event.code)?.[1]?.toLowerCase();
}

/** The history command a key stands for, or undefined when it stands for none. */
export function historyCommandOf(event: HistoryKeyEvent, isMac: boolean = onMac): HistoryCommand | undefined {
  if (event.isComposing || event.altKey) return undefined;
  if (!(isMac ? event.metaKey : event.ctrlKey)) return undefined;
  const letter = letterOf(event);
  if (letter === 'y') return 'redo';
  if (letter === 'z') return event.shiftKey ? 'redo' : 'undo';
  return undefined;
}

export const historyKeys = Extension.create({
  name: 'historyKeys',
  // Ahead of the document binding, whose own bindings pass an unused redo key on.
  priority: 1050,

  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey('historyKeys'),
        props: {
          handleKeyDown(_view, event) {
            const command = historyCommandOf(event);
            if (command === 'undo') return editor.commands.undo();
            if (command !== 'redo') return false;
            editor.commands.redo();
            return true;
          },
        },
      }),
    ];
  },
});
