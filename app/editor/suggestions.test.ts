// @vitest-environment jsdom
import type { JSONContent } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import type { MentionTarget } from './hooks';
import { filterSlashItems } from './slash-menu';
import { createTestEditor, pressKey, recordingHooks, settle, typeText } from './testing/editor';
import { el, noteDoc, p, text } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

const popup = () => document.querySelector<HTMLElement>('.note-suggest[role="listbox"]');
const labels = () => [...document.querySelectorAll('.note-suggest-item')].map((item) => item.firstChild!.textContent);
const active = () => document.querySelector('.note-suggest-item.is-active')?.firstChild?.textContent;

describe('filterSlashItems', () => {
  const cases: [string, string[]][] = [
    ['h', ['Heading 1', 'Heading 2', 'Heading 3', 'Checklist', 'Divider']],
    ['task', ['Checklist', 'Convert item to task']],
    ['list', ['Bulleted list', 'Numbered list', 'Checklist']],
    ['1', ['Heading 1']],
    ['  LIST ', ['Bulleted list', 'Numbered list', 'Checklist']],
    ['hint', []],
    ['zzz', []],
  ];
  it.each(cases)('"%s"', (query, expected) => {
    expect(filterSlashItems(query).map((item) => item.label)).toEqual(expected);
  });

  it('offers all thirteen for an empty query', () => {
    expect(filterSlashItems('').map((item) => item.id)).toEqual([
      'paragraph',
      'heading-1',
      'heading-2',
      'heading-3',
      'bullet-list',
      'ordered-list',
      'checklist',
      'quote',
      'code',
      'divider',
      'table',
      'toggle',
      'convert-task',
    ]);
  });
});

describe('slash menu', () => {
  it('opens at the start of a block or after a space, never inside a word', async () => {
    const { editor } = createTestEditor();
    editor.commands.focus();
    typeText(editor, 'and/or');
    await settle();
    expect(popup()).toBeNull();
    typeText(editor, ' /');
    await settle();
    expect(labels()).toHaveLength(13);
    expect(active()).toBe('Text');
  });

  it('moves round with the arrows, back to the first on a new query, and shows "No results"', async () => {
    const { editor } = createTestEditor();
    editor.commands.focus();
    typeText(editor, '/lis');
    await settle();
    expect(labels()).toEqual(['Bulleted list', 'Numbered list', 'Checklist']);
    pressKey(editor, 'ArrowUp');
    expect(active()).toBe('Checklist');
    pressKey(editor, 'ArrowDown');
    expect(active()).toBe('Bulleted list');
    pressKey(editor, 'ArrowDown');
    typeText(editor, 't');
    await settle();
    expect(active()).toBe('Bulleted list');
    typeText(editor, 'zz');
    await settle();
    expect(document.querySelector('.note-suggest-empty')?.textContent).toBe('No results');
    expect(pressKey(editor, 'Enter')).toBe(true);
    expect(editor.getJSON().content!.map((node) => node.type)).toEqual(['paragraph', 'paragraph']);
  });

  it('closes on Escape and when the caret leaves the trigger', async () => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text('abc'))) });
    editor.commands.focus('end');
    typeText(editor, ' /');
    await settle();
    expect(popup()).not.toBeNull();
    pressKey(editor, 'Escape');
    await settle();
    expect(popup()).toBeNull();
    typeText(editor, 'h');
    editor.commands.setTextSelection(2);
    await settle();
    expect(popup()).toBeNull();
  });

  it('makes a table of three rows with a header row', async () => {
    const { editor } = createTestEditor();
    editor.commands.focus();
    typeText(editor, '/table');
    await settle();
    pressKey(editor, 'Enter');
    const table = editor.getJSON().content![0] as JSONContent;
    expect(table.type).toBe('table');
    expect(table.content!.map((row: JSONContent) => row.content!.map((cell: JSONContent) => cell.type))).toEqual([
      ['tableHeader', 'tableHeader', 'tableHeader'],
      ['tableCell', 'tableCell', 'tableCell'],
      ['tableCell', 'tableCell', 'tableCell'],
    ]);
    expect(editor.getText()).not.toContain('/');
  });

  it('wraps a block with text in a toggle, caret in the empty summary', async () => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text('Details here'))) });
    editor.commands.focus('end');
    typeText(editor, ' /togg');
    await settle();
    document.querySelector('.note-suggest-item')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(editor.getJSON().content![0]).toEqual({
      type: 'details',
      content: [
        { type: 'detailsSummary' },
        { type: 'detailsContent', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Details here ' }] }] },
      ],
    });
    expect(editor.state.selection.$from.parent.type.name).toBe('detailsSummary');
  });

  it('turns a checklist item into a task, and outside one removes only what was typed', async () => {
    const hooks = recordingHooks();
    const { editor } = createTestEditor({
      doc: noteDoc(p(text('plain')), el('taskList', el('taskItem', { checked: false }, p(text('call'))))),
      hooks,
    });
    editor.commands.setTextSelection(6);
    typeText(editor, ' /convert');
    await settle();
    pressKey(editor, 'Enter');
    const texts = () =>
      editor.getJSON().content!.map(
        (node) =>
          JSON.stringify(node)
            .match(/"text":"([^"]*)"/g)
            ?.join('') ?? '',
      );
    expect(texts()).toEqual(['"text":"plain "', '"text":"call"', '']);
    let end = 0;
    editor.state.doc.descendants((node, pos) => {
      if (node.text === 'call') end = pos + 4;
    });
    editor.commands.setTextSelection(end);
    typeText(editor, ' /convert');
    await settle();
    pressKey(editor, 'Tab');
    await settle();
    expect(hooks.conversions).toEqual([{ taskId: expect.any(String), title: 'call', isChecked: false }]);
    expect(texts()).toEqual(['"text":"plain "', '"text":"call "', '']);
  });
});

describe('mention menu', () => {
  const targets: MentionTarget[] = [
    { type: 'note', id: 'n1', label: 'Plans' },
    { type: 'task', id: 't1', label: 'Call Ann' },
  ];

  it('offers the search results and inserts the chosen target with a space', async () => {
    const queries: string[] = [];
    const hooks = recordingHooks({
      searchMentions: async (query) => {
        queries.push(query);
        return targets;
      },
    });
    const { editor } = createTestEditor({ hooks });
    editor.commands.focus();
    typeText(editor, 'ask @ca');
    await settle();
    expect(queries.at(-1)).toBe('ca');
    expect([...document.querySelectorAll('.note-suggest-hint')].map((hint) => hint.textContent)).toEqual(['note', 'task']);
    pressKey(editor, 'ArrowDown');
    pressKey(editor, 'Enter');
    await settle();
    expect(editor.getJSON().content![0].content).toEqual([
      { type: 'text', text: 'ask ' },
      { type: 'mention', attrs: { entityType: 'task', entityId: 't1', label: 'Call Ann' } },
      { type: 'text', text: ' ' },
    ]);
    expect(editor.state.selection.from).toBe(editor.state.doc.firstChild!.nodeSize - 1);
    expect(hooks.mentions).toEqual([targets[1]]);
    expect(popup()).toBeNull();
  });

  it('shows "No results" when the search fails, and lets Enter through', async () => {
    const { editor } = createTestEditor({ hooks: recordingHooks({ searchMentions: () => Promise.reject(new Error('closed')) }) });
    editor.commands.focus();
    typeText(editor, '@x');
    await settle();
    expect(document.querySelector('.note-suggest-empty')?.textContent).toBe('No results');
    expect(pressKey(editor, 'Enter')).toBe(true);
    expect(editor.getJSON().content!.length).toBe(2);
  });

  it('shows only the results of the newest query', async () => {
    const pending = new Map<string, (targets: MentionTarget[]) => void>();
    const hooks = recordingHooks({ searchMentions: (query) => new Promise((resolve) => pending.set(query, resolve)) });
    const { editor } = createTestEditor({ hooks });
    editor.commands.focus();
    typeText(editor, '@p');
    await settle();
    typeText(editor, 'l');
    await settle();
    pending.get('pl')!([targets[0]]);
    await settle();
    pending.get('p')!(targets);
    await settle();
    expect(labels()).toEqual(['Plans']);
  });
});
