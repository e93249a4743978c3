// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { createTestEditor, pressKey, recordingHooks, settle, typeText } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

const item = (attrs: Record<string, unknown>, ...content: DocPart[]) => el('taskItem', { checked: false, ...attrs }, ...content);
const checklist = (...items: DocPart[]) => el('taskList', {}, ...items);
const v7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function items(editor: Editor): { taskId: unknown; checked: unknown; text: string }[] {
  const found: { taskId: unknown; checked: unknown; text: string }[] = [];
  editor.state.doc.descendants((node) => {
    if (node.type.name === 'taskItem')
      found.push({ taskId: node.attrs.taskId, checked: node.attrs.checked, text: node.firstChild?.textContent ?? '' });
  });
  return found;
}

/** Position of the n-th checklist item (document order). */
function itemPos(editor: Editor, n: number): number {
  const positions: number[] = [];
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === 'taskItem') positions.push(pos);
  });
  return positions[n];
}

/** Ticks an item the way its checkbox does. */
function tick(editor: Editor, n: number, checked = true): void {
  const pos = itemPos(editor, n);
  const node = editor.state.doc.nodeAt(pos)!;
  editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked }));
}

describe('converting checklist items', () => {
  it('does nothing outside a checklist item or on a linked one', async () => {
    const hooks = recordingHooks();
    const { editor, doc } = createTestEditor({
      doc: noteDoc(p(text('plain')), checklist(item({ taskId: 't' }, p(text('x')))), p()),
      hooks,
    });
    const before = Y.encodeStateAsUpdate(doc);
    editor.commands.setTextSelection(2);
    expect(pressKey(editor, 'Mod-Shift-t')).toBe(false);
    editor.commands.setTextSelection(itemPos(editor, 0) + 3);
    expect(editor.commands.convertChecklistItemToTask()).toBe(false);
    await settle();
    expect(hooks.conversions).toEqual([]);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });

  const titleCases: [string, DocPart, string, boolean][] = [
    ['plain item', item({}, p(text(' Buy milk '))), 'Buy milk', false],
    ['ticked item', item({ checked: true }, p(text('done'))), 'done', true],
    ['empty item', item({}, p()), '', false],
    [
      'item with a nested item, a mention and a break',
      item(
        {},
        p(text('a'), el('mention', { entityType: 'note', entityId: 'n', label: 'L' }), el('hardBreak'), text('b')),
        checklist(item({}, p(text('c')))),
      ),
      'abc',
      false,
    ],
  ];
  it.each(titleCases)('Mod-Shift-t converts the %s', async (_name, checklistItem, title, isChecked) => {
    const hooks = recordingHooks();
    const { editor } = createTestEditor({ doc: noteDoc(checklist(checklistItem)), hooks });
    editor.commands.setTextSelection(itemPos(editor, 0) + 2);
    expect(pressKey(editor, 'Mod-Shift-t')).toBe(true);
    await settle();
    expect(hooks.conversions).toHaveLength(1);
    const [conversion] = hooks.conversions;
    expect(conversion).toEqual({ taskId: expect.stringMatching(v7), title, isChecked });
    expect(items(editor)[0].taskId).toBe(conversion.taskId);
  });

  it('converts the innermost item, from the caret and from its button', async () => {
    const hooks = recordingHooks();
    const doc = noteDoc(
      checklist(item({}, p(text('outer')), checklist(item({}, p(text('inner')))))),
      checklist(item({}, p(text('second')), checklist(item({}, p(text('nested')))))),
    );
    const { editor } = createTestEditor({ doc, hooks });
    editor.commands.setTextSelection(itemPos(editor, 1) + 3);
    pressKey(editor, 'Mod-Shift-t');
    const buttons = [...editor.view.dom.querySelectorAll('button.note-task-convert')];
    expect(buttons.map((button) => button.closest('li')!.querySelector('p')!.firstChild!.textContent)).toEqual([
      'outer',
      'second',
      'nested',
    ]);
    buttons[2].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    expect(hooks.conversions.map((c) => c.title)).toEqual(['inner', 'nested']);
    expect(items(editor).map((i) => i.taskId === null)).toEqual([true, false, true, false]);
    expect(editor.view.dom.querySelectorAll('li.is-task-linked')).toHaveLength(2);
  });

  it('keeps a conversion out of the undo history', async () => {
    const hooks = recordingHooks();
    const { editor } = createTestEditor({ doc: noteDoc(checklist(item({}, p(text('a'))))), hooks });
    editor.commands.setTextSelection(itemPos(editor, 0) + 3);
    typeText(editor, 'b');
    pressKey(editor, 'Mod-Shift-t');
    await settle();
    pressKey(editor, 'Mod-z');
    expect(items(editor)).toEqual([{ taskId: hooks.conversions[0].taskId, checked: false, text: 'a' }]);
    expect(pressKey(editor, 'Mod-z')).toBe(false);
  });

  it('takes the task id off the item again when the task could not be saved', async () => {
    const reported: unknown[] = [];
    vi.stubGlobal('reportError', (error: unknown) => reported.push(error));
    const failure = new Error('disk full');
    const hooks = recordingHooks({ convertToTask: () => Promise.reject(failure) });
    const { editor } = createTestEditor({ doc: noteDoc(checklist(item({}, p(text('a')))), p()), hooks });
    editor.commands.setTextSelection(itemPos(editor, 0) + 2);
    pressKey(editor, 'Mod-Shift-t');
    expect(items(editor)[0].taskId).toEqual(expect.stringMatching(v7));
    await settle();
    expect(items(editor)[0].taskId).toBeNull();
    expect(reported).toEqual([failure]);
    expect(pressKey(editor, 'Mod-z')).toBe(false);
  });
});

describe('task controls', () => {
  /** Every item shows its badge class or its one button, as a fresh drawing would. */
  function expectControlsMatchItems(editor: Editor): void {
    const expected: string[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === 'taskItem')
        expected.push(`${node.firstChild?.textContent ?? ''}:${typeof node.attrs.taskId === 'string' ? 'linked' : 'button'}`);
    });
    const drawn = [...editor.view.dom.querySelectorAll('li[data-type="taskItem"]')].map((li) => {
      const paragraph = li.querySelector(':scope > div > p')!;
      const buttons = paragraph.querySelectorAll(':scope > .note-task-convert').length;
      const text = [...paragraph.childNodes]
        .filter((n) => !(n instanceof HTMLElement && n.matches('.note-task-convert, img, br')))
        .map((n) => n.textContent)
        .join('');
      return `${text}:${li.classList.contains('is-task-linked') && buttons === 0 ? 'linked' : buttons === 1 && !li.classList.contains('is-task-linked') ? 'button' : `broken(${buttons})`}`;
    });
    expect(drawn).toEqual(expected);
  }

  it('stay right through edits, moved and redrawn only where they changed', async () => {
    const doc = noteDoc(
      p(text('intro')),
      checklist(item({}, p(text('one'))), item({ taskId: 't1' }, p(text('two')), checklist(item({}, p(text('nested')))))),
      p(text('outro')),
    );
    const { editor } = createTestEditor({ doc });
    const textEnd = (word: string) => {
      let at = -1;
      editor.state.doc.descendants((node, pos) => {
        if (node.isText && node.text!.includes(word)) at = pos + node.text!.indexOf(word) + word.length;
      });
      return at;
    };
    const steps: (() => void)[] = [
      () => editor.commands.setTextSelection(textEnd('one')),
      () => typeText(editor, ' more'),
      () => pressKey(editor, 'Enter'),
      () => typeText(editor, 'three'),
      () => editor.commands.setTextSelection(textEnd('tw')),
      () => pressKey(editor, 'Enter'),
      () => pressKey(editor, 'Backspace'),
      () => editor.commands.setTextSelection(textEnd('intro')),
      () => typeText(editor, ' text'),
      () => editor.commands.setTextSelection(textEnd('three')),
      () => pressKey(editor, 'Mod-Shift-t'),
      () => editor.commands.setTaskItemChecked('t1', true),
      () => editor.commands.setTextSelection(textEnd('nested')),
      () => pressKey(editor, 'Shift-Tab'),
      () => editor.commands.setTextSelection({ from: textEnd('intro') - 2, to: textEnd('one') }),
      () => pressKey(editor, 'Backspace'),
      () => pressKey(editor, 'Mod-z'),
      () => editor.commands.insertContentAt(1, '<ul data-type="taskList"><li data-type="taskItem"><p>pasted</p></li></ul>'),
    ];
    for (const step of steps) {
      step();
      await settle();
      expectControlsMatchItems(editor);
    }
  });
});

describe('ticks of linked items', () => {
  it('reports the user ticking and unticking a linked item, after the transaction', async () => {
    const hooks = recordingHooks();
    const { editor } = createTestEditor({
      doc: noteDoc(checklist(item({ taskId: 't1' }, p(text('a'))), item({}, p(text('plain'))))),
      hooks,
    });
    tick(editor, 0);
    tick(editor, 1);
    expect(hooks.ticks).toEqual([]);
    await settle();
    tick(editor, 0, false);
    await settle();
    expect(hooks.ticks).toEqual([
      { taskId: 't1', isChecked: true },
      { taskId: 't1', isChecked: false },
    ]);
  });

  it('does not report ticks set from the task, from elsewhere or by undo, nor items that appear', async () => {
    const hooks = recordingHooks();
    const doc = noteDoc(checklist(item({ taskId: 't1' }, p(text('a'))), item({ taskId: 't2' }, p(text('b')))), p());
    const { editor } = createTestEditor({ doc, hooks });
    expect(editor.commands.setTaskItemChecked('t1', true)).toBe(true);
    const element = doc.getXmlFragment('default').get(0) as Y.XmlElement;
    (element.get(1) as Y.XmlElement).setAttribute('checked', true as unknown as string);
    tick(editor, 0, false);
    await settle();
    expect(hooks.ticks).toEqual([{ taskId: 't1', isChecked: false }]);
    pressKey(editor, 'Mod-z');
    editor.commands.focus('end');
    editor.view.pasteHTML(
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true" data-task-id="t2"><p>c</p></li></ul>',
      new Event('paste') as ClipboardEvent,
    );
    doc.transact(() => {
      const added = new Y.XmlElement('taskItem');
      const paragraph = new Y.XmlElement('paragraph');
      element.insert(0, [added]);
      added.setAttribute('taskId', 't3');
      added.setAttribute('checked', true as unknown as string);
      added.insert(0, [paragraph]);
      paragraph.insert(0, [new Y.XmlText('d')]);
    });
    await settle();
    expect(items(editor).map((i) => [i.taskId, i.checked])).toEqual([
      ['t3', true],
      ['t1', true],
      ['t2', true],
      [null, true],
    ]);
    expect(hooks.ticks).toEqual([{ taskId: 't1', isChecked: false }]);
  });

  it('starts a plain, unticked item when a linked item is split', async () => {
    const hooks = recordingHooks();
    const { editor } = createTestEditor({ doc: noteDoc(checklist(item({ taskId: 't1', checked: true }, p(text('milk'))))), hooks });
    editor.commands.setTextSelection(itemPos(editor, 0) + 6);
    pressKey(editor, 'Enter');
    typeText(editor, 'eggs');
    await settle();
    expect(items(editor)).toEqual([
      { taskId: 't1', checked: true, text: 'milk' },
      { taskId: null, checked: false, text: 'eggs' },
    ]);
    expect(hooks.ticks).toEqual([]);
  });

  it('keeps items with one task id alike', async () => {
    const hooks = recordingHooks();
    const doc = noteDoc(checklist(item({ taskId: 't1' }, p(text('a'))), item({ taskId: 't1' }, p(text('copy')))));
    const { editor } = createTestEditor({ doc, hooks });
    tick(editor, 1);
    await settle();
    expect(hooks.ticks).toEqual([{ taskId: 't1', isChecked: true }]);
    expect(editor.commands.setTaskItemChecked('t1', true)).toBe(true);
    expect(items(editor).map((i) => i.checked)).toEqual([true, true]);
    expect(editor.commands.setTaskItemChecked('t1', true)).toBe(false);
    expect(editor.commands.setTaskItemChecked('unknown', true)).toBe(false);
    tick(editor, 0, false);
    await settle();
    expect(hooks.ticks).toEqual([
      { taskId: 't1', isChecked: true },
      { taskId: 't1', isChecked: false },
    ]);
  });

  it('leaves a read-only editor alone and draws no task controls in it', async () => {
    const hooks = recordingHooks();
    const doc = noteDoc(checklist(item({ taskId: 't1' }, p(text('a'))), item({}, p(text('b')))));
    const { editor } = createTestEditor({ doc, hooks });
    expect(editor.view.dom.querySelectorAll('.is-task-linked, .note-task-convert')).toHaveLength(2);
    editor.setEditable(false);
    expect(editor.view.dom.querySelectorAll('.is-task-linked, .note-task-convert')).toHaveLength(0);
    const before = Y.encodeStateAsUpdate(doc);
    expect(editor.commands.setTaskItemChecked('t1', true)).toBe(false);
    editor.commands.setTextSelection(itemPos(editor, 1) + 2);
    expect(editor.commands.convertChecklistItemToTask()).toBe(false);
    await settle();
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
    expect(hooks.conversions).toEqual([]);
  });
});
