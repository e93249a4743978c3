// Text forms of a note body. The body lives only as the note's shared (Yjs)
// document, in its XML fragment "default"; the export writes it as Markdown,
// and the notes table keeps a plain-text copy for snippets and search.
//
// Both forms read the document into a node tree first (`noteDocToJson`) and
// walk that. The writers are small on purpose and fix their output character
// for character:
//
// Markdown
// - blocks are separated by one blank line; list items by a single newline,
//   their continuation lines indented by the width of their marker; an item
//   without text leaves an empty line and no marker;
// - a container keeps everything inside it, whatever the text: every line of
//   a quote starts with ">", its empty lines too (an empty line without it
//   would end the quote, and what follows would be read outside it); a table
//   cell is one line, its code written as code spans with the pipes escaped;
// - text never turns into markup or raw HTML: it escapes backslash,
//   backquote, "*", "_", "[", "]", "~", "<", "&" and "|" (outside code), and
//   a "!" that a link could follow; each line of a text block escapes a start
//   that would open a block ("#", ">", "-", "+", "=", "1." and "1)") and
//   writes blanks at its ends as character references (but the one space
//   the editor puts after a mention, which needs none); marks wrap the text
//   in list order, the first mark innermost;
// - a link whose target the link rule refuses is written with an empty
//   target; a target is written trimmed, with blanks, control characters,
//   parentheses, angle brackets and backslashes percent-encoded so it cannot
//   end the link early; a mention becomes a link "quillory://<type>/<id>"
//   whose label is escaped like text;
// - code (inline or block) is written as it stands, fenced by a run of
//   backquotes longer than any run inside it;
// - tables take their first row as the header; toggles become
//   <details>/<summary> blocks, always written closed, the summary written
//   as escaped HTML (Markdown is not read inside an HTML block);
// - a heading is one line: a break in it is written "<br>".
//
// Plain text: one line per text block (a table row is one line, its cells
// joined by tabs), blank lines dropped, no markers, no link targets, mentions
// as "@label", no final newline. It and the node tree live in the protocol
// package, since the service's export writes the same text.
import * as Y from 'yjs';
import { noteDocToJson, textAttr, type NoteJsonMark, type NoteJsonNode } from '@quillory/protocol';
import { isAllowedLink } from './links';

export {
  markSuffixPattern,
  noteDocToJson,
  noteFragmentName,
  noteToPlainText,
  createPlainTextIndex,
  type PlainTextIndex,
  type NoteJsonMark,
  type NoteJsonNode,
} from '@quillory/protocol';

// ---------------------------------------------------------------- Markdown

const markdownSpecials = /[\\`*_[\]~<&|]/g;

/** Text with every character that could start inline markup escaped. */
export function escapeMarkdown(text: string): string {
  return text.replace(markdownSpecials, '\\$&');
}

/**
 * A line of a text block made safe at its edges: a start that could open a
 * block (heading, list, quote, rule, setext underline) is escaped, and blanks
 * at either end are written as character references, which no renderer trims
 * or reads as indentation.
 */
export function escapeLineEdges(line: string): string {
  const escaped = line.replace(/^([#>+=-])/, '\\$1').replace(/^(\d{1,9})([.)])/, '$1\\$2');
  const leading = /^[ \t]*/.exec(escaped)![0];
  const trailing = leading.length === escaped.length ? '' : /[ \t]*$/.exec(escaped)![0];
  const blanks = (run: string) => run.replace(/ /g, '&#32;').replace(/\t/g, '&#9;');
  return blanks(leading) + escaped.slice(leading.length, escaped.length - trailing.length) + blanks(trailing);
}

// Control characters are exactly what must not stay raw in a link target.
// eslint-disable-next-line no-control-regex
const unsafeInTarget = /[\u0000-\u0020\u007f()<>\\]/g;

function percentEncode(character: string): string {
  return [...new TextEncoder().encode(character)].map((byte) => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`).join('');
}

/** A link target as written between the parentheses: empty when not allowed. */
function markdownLinkTarget(href: unknown): string {
  if (typeof href !== 'string' || !isAllowedLink(href)) return '';
  // Character references are decoded in a target: "&" is written as one.
  return href.trim().replace(unsafeInTarget, percentEncode).replace(/&/g, '&amp;');
}

function longestBackquoteRun(text: string): number {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return longest;
}

function inlineCode(text: string, inTable: boolean): string {
  // A code span cannot cross a line: each line is a span of its own.
  return text
    .split('\n')
    .map((line) => {
      const body = inTable ? line.replace(/\|/g, '\\|') : line;
      const inner = longestBackquoteRun(body);
      if (inner === 0) return `\`${body}\``;
      const fence = '`'.repeat(inner + 1);
      return `${fence} ${body} ${fence}`;
    })
    .join('\n');
}

function numberAttr(node: NoteJsonNode, name: string): number | undefined {
  const value = node.attrs?.[name];
  if (value === undefined || value === null) return undefined;
  const number = Number(value);
  return Number.isFinite(number) ? number : undefined;
}

/** Where inline Markdown is written: table cells escape the pipes of code too. */
interface InlineContext {
  inTable: boolean;
}

function wrapInMark(result: string, mark: NoteJsonMark, context: InlineContext): string {
  switch (mark.type) {
    case 'bold':
      return `**${result}**`;
    case 'italic':
      return `*${result}*`;
    case 'strike':
      return `~~${result}~~`;
    case 'code':
      return inlineCode(result, context.inTable);
    case 'underline':
      return `<u>${result}</u>`;
    case 'link':
      return `[${result}](${markdownLinkTarget(mark.attrs?.href)})`;
    default:
      return result;
  }
}

function mentionTarget(node: NoteJsonNode): string {
  const type = textAttr(node, 'entityType') ?? 'note';
  const id = textAttr(node, 'entityId') ?? '';
  return `quillory://${encodeURIComponent(type)}/${encodeURIComponent(id)}`.replace(unsafeInTarget, percentEncode);
}

/**
 * The inline Markdown of a node, with "\n" where a line ends (a hard break,
 * or a line break inside the text); the text block joins its lines.
 */
function inlineToMarkdown(node: NoteJsonNode, context: InlineContext): string {
  if (node.type === 'text') {
    const text = (node.text ?? '').replace(/\r\n?/g, '\n');
    const marks = node.marks ?? [];
    const isCode = marks.some((mark) => mark.type === 'code');
    // A "!" right before a link would make it an image.
    let result = isCode ? text : escapeMarkdown(text).replace(/!$/, '\\!');
    for (const mark of marks) result = wrapInMark(result, mark, context);
    return result;
  }
  if (node.type === 'mention') {
    return `[@${escapeMarkdown(textAttr(node, 'label') ?? '').replace(/\n/g, ' ')}](${mentionTarget(node)})`;
  }
  if (node.type === 'hardBreak') return '\n';
  return inlinesToMarkdown(node.content, context);
}

function inlinesToMarkdown(nodes: readonly NoteJsonNode[] | undefined, context: InlineContext): string {
  return (nodes ?? []).map((node) => inlineToMarkdown(node, context)).join('');
}

/** A text block's lines, each safe at its edges, joined by hard breaks (or `lineBreak`). */
function textBlockToMarkdown(nodes: readonly NoteJsonNode[] | undefined, context: InlineContext, lineBreak = '  \n'): string {
  let inline = '';
  // Where each mention's Markdown ends: a single space there that ends a
  // line is the one the editor puts after every mention, and a plain space
  // does for it (no renderer shows a blank at the end of a line).
  const mentionEnds = new Set<number>();
  for (const node of nodes ?? []) {
    inline += inlineToMarkdown(node, context);
    if (node.type === 'mention') mentionEnds.add(inline.length);
  }
  if (inline === '') return '';
  let lineStart = 0;
  return inline
    .split('\n')
    .map((line) => {
      const spaceAt = lineStart + line.length - 1;
      lineStart += line.length + 1;
      const spaceAfterMention = mentionEnds.has(spaceAt) && line.endsWith(' ');
      return spaceAfterMention ? `${escapeLineEdges(line.slice(0, -1))} ` : escapeLineEdges(line);
    })
    .join(lineBreak);
}

/**
 * Puts a container's prefix before each line of its text: `firstPrefix` on
 * the first, `restPrefix` on the others, and `emptyPrefix` on an empty line.
 */
function prefixLines(text: string, restPrefix: string, firstPrefix: string, emptyPrefix = ''): string {
  return text
    .split('\n')
    .map((line, index) => (line === '' ? emptyPrefix : (index === 0 ? firstPrefix : restPrefix) + line))
    .join('\n');
}

function blocksToMarkdown(nodes: readonly NoteJsonNode[] | undefined, context: InlineContext): string {
  return (nodes ?? [])
    .map((node) => blockToMarkdown(node, context))
    .filter((text) => text !== '')
    .join('\n\n');
}

function listToMarkdown(
  items: readonly NoteJsonNode[] | undefined,
  context: InlineContext,
  marker: (item: NoteJsonNode, index: number) => string,
): string {
  return (items ?? [])
    .map((item, index) => {
      const m = marker(item, index);
      return prefixLines(blocksToMarkdown(item.content, context), ' '.repeat(m.length), m);
    })
    .join('\n');
}

function codeBlockToMarkdown(node: NoteJsonNode, context: InlineContext): string {
  const code = (node.content ?? []).map((child) => child.text ?? '').join('');
  // A table cell is one line: its code becomes one code span per line.
  if (context.inTable) {
    return code
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => inlineCode(line, true))
      .join(' ');
  }
  const fence = '`'.repeat(Math.max(3, longestBackquoteRun(code) + 1));
  // The info string ends at the line; a language with blanks or backquotes
  // would not read back as one, so it is left out.
  const language = textAttr(node, 'language');
  const info = language !== undefined && /^[^\s`]+$/.test(language) ? language : '';
  return `${fence}${info}\n${code}\n${fence}`;
}

function tableToMarkdown(node: NoteJsonNode, context: InlineContext): string {
  const rows = node.content ?? [];
  if (rows.length === 0) return '';
  const inTable = { inTable: true };
  // A table inside a cell is text of that cell: its pipes are escaped too.
  const pipe = context.inTable ? '\\|' : '|';
  const line = (cells: string[]) => `${pipe} ${cells.join(` ${pipe} `)} ${pipe}`;
  // Pipes are escaped with the rest of the text (and in code, above).
  const cellTexts = (row: NoteJsonNode) => (row.content ?? []).map((cell) => blocksToMarkdown(cell.content, inTable).replace(/\n+/g, ' '));
  const [header, ...body] = rows;
  return [line(cellTexts(header)), line((header.content ?? []).map(() => '---')), ...body.map((row) => line(cellTexts(row)))].join('\n');
}

const htmlSpecials: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => htmlSpecials[character]!);
}

const htmlMarkTags: Record<string, string> = { bold: 'strong', italic: 'em', strike: 's', code: 'code', underline: 'u' };

/**
 * A toggle's summary line sits inside an HTML block, where Markdown is not
 * read: it is written as HTML, its text escaped as HTML.
 */
function inlineToHtml(node: NoteJsonNode): string {
  if (node.type === 'text') {
    let result = escapeHtml(node.text ?? '').replace(/\r\n?|\n/g, '<br>');
    for (const mark of node.marks ?? []) {
      const tag = htmlMarkTags[mark.type];
      if (tag) result = `<${tag}>${result}</${tag}>`;
      else if (mark.type === 'link') {
        const href = mark.attrs?.href;
        const target = typeof href === 'string' && isAllowedLink(href) ? href.trim() : '';
        result = `<a href="${escapeHtml(target)}">${result}</a>`;
      }
    }
    return result;
  }
  if (node.type === 'mention') return escapeHtml(`@${textAttr(node, 'label') ?? ''}`);
  if (node.type === 'hardBreak') return '<br>';
  return (node.content ?? []).map(inlineToHtml).join('');
}

function detailsToMarkdown(node: NoteJsonNode, context: InlineContext): string {
  const summary = node.content?.find((child) => child.type === 'detailsSummary');
  const body = node.content?.find((child) => child.type === 'detailsContent');
  return [
    '<details>',
    `<summary>${(summary?.content ?? []).map(inlineToHtml).join('')}</summary>`,
    '',
    blocksToMarkdown(body?.content, context),
    '',
    '</details>',
  ].join('\n');
}

function blockToMarkdown(node: NoteJsonNode, context: InlineContext): string {
  switch (node.type) {
    case 'paragraph':
      return textBlockToMarkdown(node.content, context);
    case 'heading': {
      const level = Math.min(6, Math.max(1, Math.trunc(numberAttr(node, 'level') ?? 1)));
      // A heading is one line: its breaks are HTML, and a closing run of "#" is escaped.
      const line = textBlockToMarkdown(node.content, context, '<br>').replace(/#+(&#32;|&#9;)*$/, '\\$&');
      return `${'#'.repeat(level)} ${line}`;
    }
    case 'bulletList':
      return listToMarkdown(node.content, context, () => '- ');
    case 'orderedList': {
      const start = numberAttr(node, 'start') ?? 1;
      return listToMarkdown(node.content, context, (_item, index) => `${start + index}. `);
    }
    case 'taskList':
      return listToMarkdown(node.content, context, (item) => (item.attrs?.checked === true ? '- [x] ' : '- [ ] '));
    case 'blockquote':
      return prefixLines(blocksToMarkdown(node.content, context), '> ', '> ', '>');
    case 'codeBlock':
      return codeBlockToMarkdown(node, context);
    case 'horizontalRule':
      return '---';
    case 'table':
      return tableToMarkdown(node, context);
    case 'details':
      return detailsToMarkdown(node, context);
    default:
      return node.content?.some((child) => child.type === 'text')
        ? textBlockToMarkdown(node.content, context)
        : blocksToMarkdown(node.content, context);
  }
}

export function noteToMarkdown(doc: Y.Doc): string {
  const text = blocksToMarkdown(noteDocToJson(doc).content, { inTable: false });
  return text === '' ? '' : `${text}\n`;
}
