// @vitest-environment jsdom
// The Markdown export read back by a CommonMark renderer that lets raw HTML
// through (with tables, as most renderers have them): whatever the note's
// text, the page shows exactly that text, and the only links are the note's
// own (no image, no element or attribute the note did not ask for).
import MarkdownIt from 'markdown-it';
import { describe, expect, it } from 'vitest';
import { noteToMarkdown } from './conversions';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';

const renderer = new MarkdownIt({ html: true });

function rendered(blocks: DocPart[]): HTMLElement {
  const page = document.createElement('div');
  page.innerHTML = renderer.render(noteToMarkdown(noteDoc(...blocks)));
  return page;
}

/** The text an element shows, a line break as "\n". */
function shownText(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  for (const br of copy.querySelectorAll('br')) br.replaceWith('\uE000');
  // The renderer puts a newline of its own after each break.
  return (copy.textContent ?? '').replace(/\uE000\n?/g, '\n');
}

const allowedTags = new Set(
  'div p h1 h2 h3 ul ol li blockquote pre code hr table thead tbody tr th td details summary a br strong em s u'.split(' '),
);

function expectNothingBut(page: HTMLElement, links: string[]): void {
  for (const element of page.querySelectorAll('*')) {
    expect(allowedTags, `<${element.localName}>`).toContain(element.localName);
    const attributes = element.getAttributeNames().filter((name) => !(element.localName === 'a' && name === 'href'));
    expect(attributes, `<${element.localName}>`).toEqual([]);
  }
  const shown = [...page.querySelectorAll('a')].map((a) => decodeURIComponent(a.getAttribute('href') ?? ''));
  expect(shown).toEqual(links.map((link) => decodeURIComponent(link)));
}

const hostileTexts = [
  '# not a heading',
  '###### six',
  '- not a list',
  '+ plus',
  '* star',
  '> not a quote',
  '1. one',
  '2) two',
  '    four spaces of code',
  '\ttab first',
  '---',
  '===',
  '***',
  '___',
  '```js',
  '~~~',
  '<img src=x onerror=alert(1)>',
  '<div>raw block</div>',
  '<!-- a comment -->',
  '<script>alert(1)</script>',
  '&amp; &#60; &copy; &#x3C;',
  'a | b | c',
  '| --- | --- |',
  '**bold** _it_ `code` ~~strike~~',
  '[t](javascript:alert(1))',
  '![i](https://x.example/i.png)',
  '<https://auto.example>',
  '[ref]: https://x.example',
  '\\* backslash \\',
  'closing heading run ##',
  'ends with blanks  ',
  '  starts with blanks',
  'a line\n# the next line',
  'a line\n---',
  'a line\n===',
  'a line\n    indented',
  '[ ] not a box',
  '</details>',
];

/** A code block whose text follows a line and an empty line. */
function codeAfterEmptyLine(t: string): DocPart {
  return el('codeBlock', text(`x\n\n${t}`));
}
const codeShown = (shown: string) => shown.replace(/^x\n\n/, '').replace(/\n$/, '');

/** Where a block type puts a text, and where the rendered page shows it. */
const blockTypes: [string, (t: string) => DocPart[], string, (shown: string) => string][] = [
  ['paragraph', (t) => [p(text(t))], 'p', (s) => s],
  ['heading', (t) => [el('heading', { level: 2 }, text(t))], 'h2', (s) => s],
  ['bulleted item', (t) => [el('bulletList', el('listItem', p(text(t))))], 'li', (s) => s],
  ['numbered item', (t) => [el('orderedList', el('listItem', p(text(t))))], 'li', (s) => s],
  ['checklist item', (t) => [el('taskList', el('taskItem', { checked: false }, p(text(t))))], 'li', (s) => s.replace(/^\[ \] /, '')],
  ['quote', (t) => [el('blockquote', p(text(t)))], 'blockquote p', (s) => s],
  ['toggle summary', (t) => [el('details', el('detailsSummary', text(t)), el('detailsContent', p(text('body'))))], 'summary', (s) => s],
  ['toggle content', (t) => [el('details', el('detailsSummary', text('s')), el('detailsContent', p(text(t))))], 'details p', (s) => s],
  [
    'table cell',
    (t) => [el('table', el('tableRow', el('tableHeader', p(text('h')))), el('tableRow', el('tableCell', p(text(t)))))],
    'td',
    (s) => s,
  ],
  [
    'table header',
    (t) => [el('table', el('tableRow', el('tableHeader', p(text(t)))), el('tableRow', el('tableCell', p(text('c')))))],
    'th',
    (s) => s,
  ],
  // Containers keep everything inside them: an empty line in a code block
  // (or between two paragraphs) must not end a quote, nor a pipe split a cell.
  ['second paragraph of a quote', (t) => [el('blockquote', p(text('first')), p(text(t)))], 'blockquote > p + p', (s) => s],
  ['code in a quote', (t) => [el('blockquote', codeAfterEmptyLine(t))], 'blockquote pre code', codeShown],
  [
    'code in a toggle in a quote',
    (t) => [el('blockquote', el('details', el('detailsSummary', text('s')), el('detailsContent', codeAfterEmptyLine(t))))],
    'blockquote details pre code',
    codeShown,
  ],
  [
    'code in a toggle',
    (t) => [el('details', el('detailsSummary', text('s')), el('detailsContent', codeAfterEmptyLine(t)))],
    'details pre code',
    codeShown,
  ],
  ['code in a list item', (t) => [el('bulletList', el('listItem', codeAfterEmptyLine(t)))], 'li pre code', codeShown],
  [
    'code in a list item in a quote',
    (t) => [el('blockquote', el('orderedList', el('listItem', p(text('item')), codeAfterEmptyLine(t))))],
    'blockquote li pre code',
    codeShown,
  ],
  [
    'code in a table cell',
    (t) => [el('table', el('tableRow', el('tableHeader', p(text('h')))), el('tableRow', el('tableCell', el('codeBlock', text(t)))))],
    'td code',
    (s) => s,
  ],
];

describe('Markdown export read by a renderer allowing raw HTML', () => {
  const cases = blockTypes.flatMap(([type, build, selector, read]) =>
    hostileTexts
      // A cell and a heading are one line: line breaks are written as a space there.
      .filter((t) => !(t.includes('\n') && type.includes('table')))
      .map((t) => [type, JSON.stringify(t), build(t), selector, read, t] as const),
  );

  it.each(cases)('%s %s shows exactly its text', (_type, _name, blocks, selector, read, t) => {
    const page = rendered(blocks);
    const found = page.querySelectorAll(selector);
    expect(found).toHaveLength(1);
    expect(read(shownText(found[0]!))).toBe(t);
    expectNothingBut(page, []);
  });

  const links: [string, DocPart[], string, string[]][] = [
    [
      'a "!" before a link',
      [p(text('look!'), text('here', { link: { href: 'https://a.example/i.png' } }))],
      'look!here',
      ['https://a.example/i.png'],
    ],
    [
      'a "!" before a mention',
      [p(text('see!'), el('mention', { entityType: 'task', entityId: 't1', label: 'Milk' }))],
      'see!@Milk',
      ['quillory://task/t1'],
    ],
    [
      'a target with parentheses, blanks and "&"',
      [p(text('x', { link: { href: 'https://a.example/a (b)?c=1&amp;d=<2>' } }))],
      'x',
      ['https://a.example/a%20(b)?c=1&amp;d=%3C2%3E'],
    ],
    ['a refused target', [p(text('click', { link: { href: 'javascript:alert(1)' } }))], 'click', ['']],
    [
      'link text that tries to end the link',
      [p(text('a](javascript:alert(1)) ![b](https://x.example/i.png', { link: { href: 'https://a.example' } }))],
      'a](javascript:alert(1)) ![b](https://x.example/i.png',
      ['https://a.example'],
    ],
    [
      'a mention label that tries to end the link',
      [p(el('mention', { entityType: 'note', entityId: 'n', label: 'x](javascript:1) <b>' }))],
      '@x](javascript:1) <b>',
      ['quillory://note/n'],
    ],
  ];

  it.each(links)('%s', (_name, blocks, shown, targets) => {
    const page = rendered(blocks);
    expect(shownText(page.querySelector('p')!)).toBe(shown);
    expectNothingBut(page, targets);
  });

  it('keeps a table inside a cell within that cell', () => {
    const inner = el('table', el('tableRow', el('tableHeader', p(text('a'))), el('tableHeader', p(text('b')))));
    const page = rendered([el('table', el('tableRow', el('tableHeader', p(text('h')))), el('tableRow', el('tableCell', inner)))]);
    expect([...page.querySelectorAll('tr')].map((row) => row.children.length)).toEqual([1, 1]);
    expect(shownText(page.querySelector('td')!)).toBe('| a | b | | --- | --- |');
    expectNothingBut(page, []);
  });

  it('writes a summary link as an HTML link, only when allowed', () => {
    const page = rendered([
      el(
        'details',
        el(
          'detailsSummary',
          text('<b>', { bold: {} }),
          text('ok', { link: { href: 'https://a.example/"x' } }),
          text('no', { link: { href: 'javascript:1' } }),
        ),
        el('detailsContent', p()),
      ),
    ]);
    expect(shownText(page.querySelector('summary')!)).toBe('<b>okno');
    expectNothingBut(page, ['https://a.example/"x', '']);
  });
});
