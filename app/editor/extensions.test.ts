// @vitest-environment jsdom
import { generateHTML, generateJSON, getSchema, type JSONContent } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { noteSchemaExtensions } from './extensions';
import { createTestEditor, pressKey, recordingHooks, settle, typeText } from './testing/editor';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

const schemaExtensions = noteSchemaExtensions();
const parse = (html: string) => generateJSON(html, schemaExtensions) as { content: any[] };
const render = (content: JSONContent[]): string => generateHTML({ type: 'doc', content }, schemaExtensions);

/** Moves the caret to the end of the document's text. */
function caretAtEnd(editor: ReturnType<typeof createTestEditor>['editor']): void {
  editor.commands.focus('end');
}

describe('note schema', () => {
  it('holds exactly the stored names', () => {
    const schema = getSchema(schemaExtensions);
    expect(Object.keys(schema.nodes).sort()).toEqual(
      [
        'doc',
        'paragraph',
        'heading',
        'bulletList',
        'orderedList',
        'listItem',
        'taskList',
        'taskItem',
        'blockquote',
        'codeBlock',
        'horizontalRule',
        'table',
        'tableRow',
        'tableHeader',
        'tableCell',
        'details',
        'detailsSummary',
        'detailsContent',
        'text',
        'hardBreak',
        'mention',
      ].sort(),
    );
    expect(Object.keys(schema.marks).sort()).toEqual(['bold', 'code', 'italic', 'link', 'strike', 'underline']);
  });

  const mentionCases: [string, string, Record<string, unknown>, string][] = [
    [
      'task mention',
      '<span data-mention="" data-entity-type="task" data-entity-id="t1" data-label="Buy milk">@Buy milk</span>',
      { entityType: 'task', entityId: 't1', label: 'Buy milk' },
      '<span data-mention="" class="note-mention" data-entity-type="task" data-entity-id="t1" data-label="Buy milk">@Buy milk</span>',
    ],
    [
      'label taken from the text',
      '<span data-mention data-entity-type="note" data-entity-id="n1">@Plans</span>',
      { entityType: 'note', entityId: 'n1', label: '@Plans' },
      '<span data-mention="" class="note-mention" data-entity-type="note" data-entity-id="n1" data-label="@Plans">@@Plans</span>',
    ],
    [
      'unknown entity type',
      '<span data-mention data-entity-type="user" data-entity-id="u1" data-label="Ann">@Ann</span>',
      { entityType: null, entityId: 'u1', label: 'Ann' },
      '<span data-mention="" class="note-mention" data-entity-id="u1" data-label="Ann">@Ann</span>',
    ],
    [
      'no target',
      '<span data-mention data-label="">@</span>',
      { entityType: null, entityId: null, label: '' },
      '<span data-mention="" class="note-mention" data-label="">@</span>',
    ],
  ];
  it.each(mentionCases)('reads and writes a mention: %s', (_name, html, attrs, written) => {
    const paragraph = parse(`<p>${html}</p>`).content[0];
    expect(paragraph.content).toEqual([{ type: 'mention', attrs }]);
    expect(render([paragraph])).toBe(`<p>${written}</p>`);
  });

  it('reads mentions only from marked spans, and copies them as text', () => {
    expect(parse('<p><span data-entity-id="x">@x</span></p>').content[0].content).toEqual([{ type: 'text', text: '@x' }]);
    const { editor } = createTestEditor();
    editor.commands.insertContent([{ type: 'mention', attrs: { entityType: 'task', entityId: 't', label: 'Milk' } }]);
    expect(editor.getText()).toBe('@Milk');
  });

  it('reads and writes the task id of a checklist item', () => {
    const html =
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true" data-task-id="t-1"><label><input type="checkbox" checked></label><div><p>a</p></div></li>' +
      '<li data-type="taskItem" data-checked="false"><label></label><div><p>b</p></div></li></ul>';
    const list = parse(html).content[0];
    expect(list.content.map((item: JSONContent) => item.attrs)).toEqual([
      { checked: true, taskId: 't-1' },
      { checked: false, taskId: null },
    ]);
    const written = render([list]);
    expect(written).toContain('data-task-id="t-1"');
    expect(written.match(/data-task-id/g)).toHaveLength(1);
  });

  it('writes the forms the stylesheet relies on', () => {
    const { editor } = createTestEditor();
    editor.commands.setContent(
      '<ul data-type="taskList"><li data-type="taskItem"><p>a</p></li></ul><details><summary>S</summary><div data-type="detailsContent"><p>b</p></div></details>',
    );
    const dom = editor.view.dom;
    expect(
      dom.querySelector('ul[data-type="taskList"] > li[data-type="taskItem"][data-checked="false"] > label input[type="checkbox"]'),
    ).not.toBeNull();
    expect(dom.querySelector('li[data-type="taskItem"] > div > p')?.firstChild?.textContent).toBe('a');
    const toggle = dom.querySelector('div[data-type="details"]')!;
    expect(toggle.querySelector(':scope > button')?.getAttribute('aria-label')).toBe('Expand details content');
    expect(toggle.querySelector('div[data-type="detailsContent"]')).not.toBeNull();
  });
});

describe('links in the editor', () => {
  it('refuses targets the link rule refuses, and draws stored ones empty', () => {
    const { editor } = createTestEditor();
    editor.commands.setContent('<p>word</p>');
    editor.commands.setTextSelection({ from: 1, to: 5 });
    expect(editor.commands.setLink({ href: 'javascript:alert(1)' })).toBe(false);
    expect(editor.commands.setLink({ href: '//evil.example' })).toBe(false);
    expect(editor.commands.setLink({ href: 'https://a.example' })).toBe(true);
    expect(parse('<p><a href="javascript:alert(1)">x</a></p>').content[0].content).toEqual([{ type: 'text', text: 'x' }]);
    const stored = render([
      { type: 'paragraph', content: [{ type: 'text', text: 'x', marks: [{ type: 'link', attrs: { href: 'data:text/html,x' } }] }] },
    ]);
    expect(stored).toContain('href=""');
    expect(stored).toContain('rel="noopener noreferrer nofollow"');
  });

  it('links typed web addresses when they are completed, never other schemes', () => {
    const { editor } = createTestEditor();
    editor.commands.focus();
    typeText(editor, 'see https://a.example and ftp://b.example ');
    const links = (editor.getJSON().content![0].content as JSONContent[]).filter((node) =>
      node.marks?.some((mark) => mark.type === 'link'),
    );
    expect(links.map((node) => [node.text, node.marks![0].attrs!.href])).toEqual([['https://a.example', 'https://a.example']]);
  });
});

describe('typed shortcuts', () => {
  const toggleCases: [string, DocPart[], number, string, boolean][] = [
    ['empty paragraph', [p()], 1, '>> ', true],
    ['leading spaces', [p()], 1, '  >> ', true],
    ['after other text', [p(text('abc'))], 4, ' >> ', false],
  ];
  it.each(toggleCases)('">> " in %s', (_name, blocks, caret, typed, makesToggle) => {
    const { editor } = createTestEditor({ doc: noteDoc(...blocks) });
    editor.commands.setTextSelection(caret);
    typeText(editor, typed);
    const first = editor.getJSON().content![0];
    if (!makesToggle) {
      expect(first.type).toBe('paragraph');
      return;
    }
    expect(first).toEqual({
      type: 'details',
      content: [{ type: 'detailsSummary' }, { type: 'detailsContent', content: [{ type: 'paragraph' }] }],
    });
    expect(editor.state.selection.$from.parent.type.name).toBe('detailsSummary');
  });

  it('turns the block with the text after the caret into the toggle content', () => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text('rest'))) });
    editor.commands.setTextSelection(1);
    typeText(editor, '>> ');
    expect(editor.getJSON().content![0].content![1]).toEqual({
      type: 'detailsContent',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: 'rest' }] }],
    });
  });

  it('makes headings of levels 1 to 3 only', () => {
    const { editor } = createTestEditor();
    editor.commands.focus();
    typeText(editor, '### three');
    pressKey(editor, 'Enter');
    typeText(editor, '#### four');
    expect(editor.getJSON().content!.slice(0, 2)).toEqual([
      { type: 'heading', attrs: { level: 3 }, content: [{ type: 'text', text: 'three' }] },
      { type: 'paragraph', content: [{ type: 'text', text: '#### four' }] },
    ]);
  });
});

describe('binding to the shared document', () => {
  it('undoes its own edits and never those from elsewhere', async () => {
    const { editor, doc } = createTestEditor({ doc: noteDoc(p(text('a'))) });
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'other') Y.applyUpdate(other, update, 'doc');
    });
    other.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'doc') Y.applyUpdate(doc, update, 'other');
    });
    caretAtEnd(editor);
    typeText(editor, 'b');
    const remote = other.getXmlFragment('default');
    remote.insert(remote.length, [new Y.XmlElement('paragraph')]);
    (remote.get(1) as Y.XmlElement).insert(0, [new Y.XmlText('remote')]);
    expect(editor.getText()).toBe('ab\n\nremote');
    expect(pressKey(editor, 'Mod-z')).toBe(true);
    expect(editor.getText()).toBe('a\n\nremote');
    expect(other.getXmlFragment('default').toString()).toBe('<paragraph>a</paragraph><paragraph>remote</paragraph>');
    expect(pressKey(editor, 'Shift-Mod-z')).toBe(true);
    expect(editor.getText()).toBe('ab\n\nremote');
    await settle();
  });

  it('keeps the open state of a toggle out of the document', () => {
    const doc = noteDoc(el('details', el('detailsSummary', text('S')), el('detailsContent', p(text('b')))), p());
    const first = createTestEditor({ doc }).editor;
    const second = createTestEditor({ doc }).editor;
    const before = Y.encodeStateAsUpdate(doc);
    const firstToggle = first.view.dom.querySelector('div[data-type="details"]')!;
    (firstToggle.querySelector('button') as HTMLButtonElement).click();
    expect(firstToggle.classList.contains('is-open')).toBe(true);
    expect(second.view.dom.querySelector('div[data-type="details"]')!.classList.contains('is-open')).toBe(false);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });
});

describe('content this version cannot show', () => {
  const unknownCases: [string, DocPart[]][] = [
    ['unknown block', [p(text('a')), el('futureBlock', { x: 1 }, p(text('b')))]],
    ['unknown mark', [p(text('a', { highlight: { color: 'red' } }))]],
    ['unknown attribute of a node', [p(text('a')), el('paragraph', { align: 'center' }, text('b'))]],
    ['unknown attribute of a mark', [p(text('a', { link: { href: 'https://a.example', ping: 'x' } }))]],
    ['unknown attribute of a checklist item', [el('taskList', el('taskItem', { checked: false, dueDate: '2030-01-01' }, p(text('t'))))]],
  ];
  it.each(unknownCases)('%s pauses editing and leaves the document as it was', async (_name, blocks) => {
    const doc = noteDoc(...blocks);
    const before = Y.encodeStateAsUpdate(doc);
    const hooks = recordingHooks();
    const { editor } = createTestEditor({ doc, hooks });
    await settle();
    expect(hooks.unknown).toBe(1);
    expect(editor.isEditable).toBe(false);
    caretAtEnd(editor);
    typeText(editor, 'typed');
    pressKey(editor, 'Enter');
    editor.commands.insertContent('<p>inserted</p>');
    editor.view.pasteHTML('<p>pasted</p>', new Event('paste') as ClipboardEvent);
    await settle();
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
    expect(hooks.unknown).toBe(1);
  });

  it('pauses when unknown content arrives while editing, and still shows later changes', async () => {
    const doc = noteDoc(p(text('a')));
    const hooks = recordingHooks();
    const { editor } = createTestEditor({ doc, hooks });
    caretAtEnd(editor);
    typeText(editor, 'b');
    const fragment = doc.getXmlFragment('default');
    const future = new Y.XmlElement('paragraph');
    fragment.insert(1, [future]);
    future.setAttribute('align', 'center');
    await settle();
    expect(hooks.unknown).toBe(1);
    expect(editor.isEditable).toBe(false);
    const before = Y.encodeStateAsUpdate(doc);
    caretAtEnd(editor);
    typeText(editor, 'c');
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
    const later = new Y.XmlElement('paragraph');
    fragment.insert(2, [later]);
    later.insert(0, [new Y.XmlText('later')]);
    expect(editor.getText()).toContain('later');
  });
});
