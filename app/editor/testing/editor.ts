// A note editor in a test page (jsdom), bound to a shared document, with
// helpers that type and press keys the way the view receives them.
import { Editor } from '@tiptap/core';
import { afterEach } from 'vitest';
import * as Y from 'yjs';
import { noteExtensions } from '../extensions';
import type { EditorHooks, MentionTarget, TaskConversion, TaskTick } from '../hooks';

// jsdom has no layout; ProseMirror asks for rectangles when it scrolls the
// selection into view and when suggestions place their menus.
function stubLayout(): void {
  const rect = () => ({ x: 0, y: 0, top: 0, left: 0, bottom: 16, right: 8, width: 8, height: 16, toJSON: () => ({}) }) as DOMRect;
  const list = () => Object.assign([rect()], { item: () => rect() }) as unknown as DOMRectList;
  for (const proto of [Range.prototype, Element.prototype] as { getBoundingClientRect?: unknown; getClientRects?: unknown }[]) {
    proto.getBoundingClientRect = rect;
    proto.getClientRects = list;
  }
  document.elementFromPoint ??= () => null;
}

interface RecordingHooks extends EditorHooks {
  conversions: TaskConversion[];
  ticks: TaskTick[];
  mentions: MentionTarget[];
  unknown: number;
}

export function recordingHooks(overrides: Partial<EditorHooks> = {}): RecordingHooks {
  const hooks: RecordingHooks = {
    conversions: [],
    ticks: [],
    mentions: [],
    unknown: 0,
    searchMentions: async () => [],
    mentioned: (target) => void hooks.mentions.push(target),
    convertToTask: async (conversion) => void hooks.conversions.push(conversion),
    taskItemChanged: (tick) => void hooks.ticks.push(tick),
    unknownContent: () => void (hooks.unknown += 1),
    ...overrides,
  };
  return hooks;
}

// Every editor made here is destroyed after its test: its view watches the
// page's text on a timer, which must not run once the test's document is gone.
const opened: Editor[] = [];
afterEach(() => {
  for (const editor of opened.splice(0)) if (!editor.isDestroyed) editor.destroy();
});

export function createTestEditor(options: { doc?: Y.Doc; hooks?: EditorHooks } = {}): { editor: Editor; doc: Y.Doc; hooks: EditorHooks } {
  stubLayout();
  const doc = options.doc ?? new Y.Doc();
  const hooks = options.hooks ?? recordingHooks();
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: noteExtensions({ doc, hooks: () => hooks }) });
  opened.push(editor);
  return { editor, doc, hooks };
}

/** Types text as keyboard input, so input rules and suggestions see it. */
export function typeText(editor: Editor, text: string): void {
  const view = editor.view;
  for (const character of text) {
    const { from, to } = view.state.selection;
    const insert = () => view.state.tr.insertText(character, from, to);
    const handled = view.someProp('handleTextInput', (f) => f(view, from, to, character, insert));
    if (!handled) view.dispatch(insert());
  }
}

/** Presses a key ("Enter", "ArrowDown", "Mod-Shift-t" style modifiers allowed). */
export function pressKey(editor: Editor, key: string): boolean {
  const parts = key.split('-');
  const name = parts.pop()!;
  const event = new KeyboardEvent('keydown', {
    key: name,
    ctrlKey: parts.includes('Mod') || parts.includes('Ctrl'),
    shiftKey: parts.includes('Shift'),
    altKey: parts.includes('Alt'),
    bubbles: true,
    cancelable: true,
  });
  const view = editor.view;
  return view.someProp('handleKeyDown', (f) => f(view, event)) ?? false;
}

/** Waits for queued microtasks and promise callbacks to run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
