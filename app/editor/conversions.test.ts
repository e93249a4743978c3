import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { createPlainTextIndex, noteDocToJson, noteToMarkdown, noteToPlainText } from './conversions';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

const id = '0190f5a4-7b1c-7def-8a00-000000000001';
const li = (...content: DocPart[]) => el('listItem', {}, ...content);
const cell = (type: string, ...content: DocPart[]) => el(type, {}, ...content);

describe('note conversions', () => {
  // [name, blocks, Markdown, plain text]
  const cases: [string, DocPart[], string, string][] = [
    ['empty document', [], '', ''],
    ['only empty paragraphs', [p(), p(), p()], '', ''],
    ['escaped specials without marks', [p(text('a_b*c\\d`e[f]g~h'))], 'a\\_b\\*c\\\\d\\`e\\[f\\]g\\~h\n', 'a_b*c\\d`e[f]g~h'],
    ['code mark keeps its text', [p(text('a_b*c', { code: {} }))], '`a_b*c`\n', 'a_b*c'],
    ['first mark innermost', [p(text('t', { italic: {}, link: { href: 'https://a.example' } }))], '[*t*](https://a.example)\n', 't'],
    [
      'bold, strike and underline',
      [p(text('b', { bold: {} }), text(' '), text('s', { strike: {} }), text(' '), text('u', { underline: {} }))],
      '**b** ~~s~~ <u>u</u>\n',
      'b s u',
    ],
    [
      'task mention',
      [p(text('see '), el('mention', { entityType: 'task', entityId: id, label: 'Buy milk' }))],
      `see [@Buy milk](quillory://task/${id})\n`,
      'see @Buy milk',
    ],
    [
      'a mention and the space the editor puts after it, ending lines',
      [
        p(
          el('mention', { entityType: 'task', entityId: id, label: 'A' }),
          text(' '),
          el('hardBreak'),
          el('mention', { entityId: id, label: 'B' }),
          text(' '),
        ),
      ],
      `[@A](quillory://task/${id})   \n[@B](quillory://note/${id}) \n`,
      '@A \n@B ',
    ],
    ['mention without a type points at a note', [p(el('mention', { entityId: id, label: 'N' }))], `[@N](quillory://note/${id})\n`, '@N'],
    ['mention without a label', [p(el('mention', { entityType: 'event', entityId: id }))], `[@](quillory://event/${id})\n`, '@'],
    [
      'nested bulleted list',
      [el('bulletList', li(p(text('a')), el('bulletList', li(p(text('b'))))), li(p(text('c'))))],
      '- a\n\n  - b\n- c\n',
      'a\nb\nc',
    ],
    [
      'numbered list from 9 with a hard break',
      [el('orderedList', { start: 9 }, li(p(text('a'), el('hardBreak'), text('b'))), li(p(text('c'))))],
      '9. a  \n   b\n10. c\n',
      'a\nb\nc',
    ],
    [
      'checklist without task ids',
      [el('taskList', el('taskItem', { checked: true, taskId: id }, p(text('done'))), el('taskItem', { checked: false }, p(text('open'))))],
      '- [x] done\n- [ ] open\n',
      'done\nopen',
    ],
    ['empty item between two', [el('bulletList', li(p(text('a'))), li(p()), li(p(text('c'))))], '- a\n\n- c\n', 'a\nc'],
    ['a list of one empty item disappears', [el('bulletList', li(p())), p(text('x'))], 'x\n', 'x'],
    ['empty heading', [el('heading', { level: 1 })], '# \n', ''],
    ['heading level held to six', [el('heading', { level: 9 }, text('h'))], '###### h\n', 'h'],
    ['quote of two paragraphs', [el('blockquote', p(text('a')), p(text('b')))], '> a\n>\n> b\n', 'a\nb'],
    [
      'table',
      [
        el(
          'table',
          el('tableRow', cell('tableHeader', p(text('A'))), cell('tableHeader', p(text('B|C')))),
          el('tableRow', cell('tableCell', p(text('x')), p(text('y'))), cell('tableCell', p())),
        ),
      ],
      '| A | B\\|C |\n| --- | --- |\n| x y |  |\n',
      'A\tB|C\nx y\t',
    ],
    [
      'toggle',
      [el('details', el('detailsSummary', text('S')), el('detailsContent', p(text('body'))))],
      '<details>\n<summary>S</summary>\n\nbody\n\n</details>\n',
      'S\nbody',
    ],
    ['code block with a language', [el('codeBlock', { language: 'js' }, text('a*b\nc'))], '```js\na*b\nc\n```\n', 'a*b\nc'],
    ['horizontal rule', [p(text('a')), el('horizontalRule'), p(text('b'))], 'a\n\n---\n\nb\n', 'a\nb'],
    ['mark name with the binding ending', [p(text('x', { 'bold--abcdefgh': {} }))], '**x**\n', 'x'],
    ['mark name with another ending', [p(text('x', { 'bold--abc': {} }))], 'x\n', 'x'],
    ['blank first block', [p(text('   ')), p(text('  indented'))], '&#32;&#32;&#32;\n\n&#32;&#32;indented\n', '  indented'],
    // Output that must never become live markup in the export.
    ['refused link target written empty', [p(text('x', { link: { href: 'javascript:alert(1)' } }))], '[x]()\n', 'x'],
    ['link to another host refused', [p(text('x', { link: { href: '//evil.example/a' } }))], '[x]()\n', 'x'],
    [
      'link target that would end the link',
      [p(text('x', { link: { href: ' https://a.example/x y)(<b>\\ ' } }))],
      '[x](https://a.example/x%20y%29%28%3Cb%3E%5C)\n',
      'x',
    ],
    [
      'mention label and target escaped',
      [p(el('mention', { entityType: 'task) [z', entityId: 'a)b', label: 'x](javascript:alert(1)) [y' }))],
      '[@x\\](javascript:alert(1)) \\[y](quillory://task%29%20%5Bz/a%29b)\n',
      '@x](javascript:alert(1)) [y',
    ],
    [
      'angle brackets and ampersands outside code',
      [p(text('<img src=x onerror=alert(1)> &amp;')), el('details', el('detailsSummary', text('<b>')), el('detailsContent', p()))],
      '\\<img src=x onerror=alert(1)> \\&amp;\n\n<details>\n<summary>&lt;b&gt;</summary>\n\n\n\n</details>\n',
      '<img src=x onerror=alert(1)> &amp;\n<b>',
    ],
    ['inline code holding a backquote', [p(text('a`<b>', { code: {} }))], '`` a`<b> ``\n', 'a`<b>'],
    [
      'code block holding a fence',
      [el('codeBlock', { language: 'x\n<b>' }, text('```\n<script>'))],
      '````\n```\n<script>\n````\n',
      '```\n<script>',
    ],
  ];

  it.each(cases)('%s', (_name, blocks, markdown, plain) => {
    const doc = noteDoc(...blocks);
    expect(noteToMarkdown(doc)).toBe(markdown);
    expect(noteToPlainText(doc)).toBe(plain);
  });

  it('reads the document into a node tree without touching it', () => {
    const doc = noteDoc(p(text('a', { bold: {}, link: { href: '/x' } })), el('heading', { level: 2 }), el('bulletList', li(p(text('b')))));
    const before = Y.encodeStateAsUpdate(doc);
    const paragraph = doc.getXmlFragment('default').get(0) as Y.XmlElement;
    (paragraph.get(0) as Y.XmlText).insertEmbed(1, { image: 'x' });
    expect(noteDocToJson(doc)).toEqual({
      type: 'doc',
      content: [
        { type: 'paragraph', content: [{ type: 'text', text: 'a', marks: [{ type: 'bold' }, { type: 'link', attrs: { href: '/x' } }] }] },
        { type: 'heading', attrs: { level: 2 } },
        { type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'b' }] }] }] },
      ],
    });
    expect(Y.encodeStateAsUpdate(doc).length).toBeGreaterThan(before.length);
    const after = Y.encodeStateAsUpdate(doc);
    noteToMarkdown(doc);
    noteToPlainText(doc);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(after);
  });
});

describe('plain text kept block by block', () => {
  const blocks = () => [
    p(text('first')),
    el('table', el('tableRow', cell('tableCell', p(text('a'))), cell('tableCell', p(text('b'))))),
    el('bulletList', li(p(text('item'), el('mention', { entityType: 'task', entityId: id, label: 'L' })))),
    p(text('last')),
  ];
  const fragment = (doc: Y.Doc) => doc.getXmlFragment('default');
  const at = (parent: Y.XmlFragment | Y.XmlElement, ...path: number[]) =>
    path.reduce<Y.XmlFragment | Y.XmlElement | Y.XmlText>((node, index) => (node as Y.XmlElement).get(index) as Y.XmlElement, parent);

  // [change, what it does to the document]
  const changes: [string, (doc: Y.Doc) => void][] = [
    ['text typed deep in a table cell', (doc) => (at(fragment(doc), 1, 0, 1, 0, 0) as Y.XmlText).insert(1, ' more')],
    ['a mention renamed inside a list', (doc) => (at(fragment(doc), 2, 0, 0, 1) as Y.XmlElement).setAttribute('label', 'Renamed')],
    ['a block removed', (doc) => fragment(doc).delete(0, 1)],
    ['a block added', (doc) => fragment(doc).insert(1, [new Y.XmlElement('paragraph')])],
    [
      'text typed into a new block',
      (doc) => {
        const paragraph = new Y.XmlElement('paragraph');
        fragment(doc).insert(0, [paragraph]);
        paragraph.insert(0, [new Y.XmlText('new first')]);
      },
    ],
    ['a block emptied', (doc) => (at(fragment(doc), 4, 0) as Y.XmlText).delete(0, 4)],
    [
      'a heading level changed',
      (doc) => {
        fragment(doc).insert(0, [new Y.XmlElement('heading')]);
        (at(fragment(doc), 0) as Y.XmlElement).insert(0, [new Y.XmlText('h')]);
        (at(fragment(doc), 0) as Y.XmlElement).setAttribute('level', '2');
      },
    ],
  ];

  it('follows every change as the whole conversion gives it', () => {
    const doc = noteDoc(...blocks());
    const index = createPlainTextIndex(doc);
    expect(index.text()).toBe(noteToPlainText(doc));
    for (const [name, change] of changes) {
      change(doc);
      expect(index.text(), name).toBe(noteToPlainText(doc));
    }
    index.destroy();
  });

  it('reads again only the block that changed', () => {
    const doc = noteDoc(...Array.from({ length: 200 }, (_, i) => p(text(`paragraph ${i}`))));
    const index = createPlainTextIndex(doc);
    index.text();
    (at(fragment(doc), 150, 0) as Y.XmlText).insert(0, 'x');
    const reads = vi.spyOn(Y.XmlText.prototype, 'toDelta');
    expect(index.text().split('\n')[150]).toBe('xparagraph 150');
    expect(reads).toHaveBeenCalledTimes(1);
    reads.mockRestore();
    index.destroy();
  });
});
