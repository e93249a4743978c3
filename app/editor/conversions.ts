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
// - text escapes backslash, backquote, "*", "_", "[", "]", "~", "<" and "&"
//   (outside code), so text never turns into markup or raw HTML; marks wrap
//   the text in list order, the first mark innermost;
// - a link whose target the link rule refuses is written with an empty
//   target; a target is written trimmed, with blanks, control characters,
//   parentheses, angle brackets and backslashes percent-encoded so it cannot
//   end the link early; a mention becomes a link "quillory://<type>/<id>"
//   whose label is escaped like text;
// - code (inline or block) is written as it stands, fenced by a run of
//   backquotes longer than any run inside it;
// - tables take their first row as the header; toggles become
//   <details>/<summary> blocks, always written closed.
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
  type NoteJsonMark,
  type NoteJsonNode,
} from '@quillory/protocol';

// ---------------------------------------------------------------- Markdown

const markdownSpecials = /[\\`*_[\]~<&]/g;

export function escapeMarkdown(text: string): string {
  return text.replace(markdownSpecials, '\\$&');
}

const unsafeInTarget = /[\u0000-\u0020\u007f()<>\\]/g;

function percentEncode(character: string): string {
  return [...new TextEncoder().encode(character)]
    .map((byte) => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`)
    .join('');
}

/** A link target as written between the parentheses: empty when not allowed. */
export function markdownLinkTarget(href: unknown): string {
  if (typeof href !== 'string' || !isAllowedLink(href)) return '';
  return href.trim().replace(unsafeInTarget, percentEncode);
}

function longestBackquoteRun(text: string): number {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return longest;
}

function inlineCode(text: string): string {
  const inner = longestBackquoteRun(text);
  if (inner === 0) return `\`${text}\``;
  const fence = '`'.repeat(inner + 1);
  return `${fence} ${text} ${fence}`;
}

function numberAttr(node: NoteJsonNode, name: string): number | undefined {
  const value = node.attrs?.[name];
  if (value === undefined || value === null) return undefined;
  const number = Number(value);
  return Number.isFinite(number) ? number : undefined;
}

function wrapInMark(result: string, mark: NoteJsonMark): string {
  switch (mark.type) {
    case 'bold':
      return `**${result}**`;
    case 'italic':
      return `*${result}*`;
    case 'strike':
      return `~~${result}~~`;
    case 'code':
      return inlineCode(result);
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

function inlineToMarkdown(node: NoteJsonNode): string {
  if (node.type === 'text') {
    const text = node.text ?? '';
    const marks = node.marks ?? [];
    const isCode = marks.some((mark) => mark.type === 'code');
    let result = isCode ? text : escapeMarkdown(text);
    for (const mark of marks) result = wrapInMark(result, mark);
    return result;
  }
  if (node.type === 'mention') {
    return `[@${escapeMarkdown(textAttr(node, 'label') ?? '')}](${mentionTarget(node)})`;
  }
  if (node.type === 'hardBreak') return '  \n';
  return inlinesToMarkdown(node.content);
}

function inlinesToMarkdown(nodes: readonly NoteJsonNode[] | undefined): string {
  return (nodes ?? []).map(inlineToMarkdown).join('');
}

export function prefixLines(text: string, restPrefix: string, firstPrefix: string): string {
  return text
    .split('\n')
    .map((line, index) => (line === '' ? '' : (index === 0 ? firstPrefix : restPrefix) + line))
    .join('\n');
}

function blocksToMarkdown(nodes: readonly NoteJsonNode[] | undefined): string {
  return (nodes ?? [])
    .map(blockToMarkdown)
    .filter((text) => text !== '')
    .join('\n\n');
}

function listToMarkdown(items: readonly NoteJsonNode[] | undefined, marker: (item: NoteJsonNode, index: number) => string): string {
  return (items ?? [])
    .map((item, index) => {
      const m = marker(item, index);
      return prefixLines(blocksToMarkdown(item.content), ' '.repeat(m.length), m);
    })
    .join('\n');
}

function codeBlockToMarkdown(node: NoteJsonNode): string {
  const code = (node.content ?? []).map((child) => child.text ?? '').join('');
  const fence = '`'.repeat(Math.max(3, longestBackquoteRun(code) + 1));
  // The info string ends at the line; a language with blanks or backquotes
  // would not read back as one, so it is left out.
  const language = textAttr(node, 'language');
  const info = language !== undefined && /^[^\s`]+$/.test(language) ? language : '';
  return `${fence}${info}\n${code}\n${fence}`;
}

function tableToMarkdown(node: NoteJsonNode): string {
  const rows = node.content ?? [];
  if (rows.length === 0) return '';
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  const cellTexts = (row: NoteJsonNode) =>
    (row.content ?? []).map((cell) => blocksToMarkdown(cell.content).replace(/\n+/g, ' ').replace(/\|/g, '\\|'));
  const [header, ...body] = rows;
  return [line(cellTexts(header)), line((header.content ?? []).map(() => '---')), ...body.map((row) => line(cellTexts(row)))].join(
    '\n',
  );
}

function detailsToMarkdown(node: NoteJsonNode): string {
  const summary = node.content?.find((child) => child.type === 'detailsSummary');
  const body = node.content?.find((child) => child.type === 'detailsContent');
  return [
    '<details>',
    `<summary>${inlinesToMarkdown(summary?.content)}</summary>`,
    '',
    blocksToMarkdown(body?.content),
    '',
    '</details>',
  ].join('\n');
}

function blockToMarkdown(node: NoteJsonNode): string {
  switch (node.type) {
    case 'paragraph':
      return inlinesToMarkdown(node.content);
    case 'heading': {
      const level = Math.min(6, Math.max(1, Math.trunc(numberAttr(node, 'level') ?? 1)));
      return `${'#'.repeat(level)} ${inlinesToMarkdown(node.content)}`;
    }
    case 'bulletList':
      return listToMarkdown(node.content, () => '- ');
    case 'orderedList': {
      const start = numberAttr(node, 'start') ?? 1;
      return listToMarkdown(node.content, (_item, index) => `${start + index}. `);
    }
    case 'taskList':
      return listToMarkdown(node.content, (item) => (item.attrs?.checked === true ? '- [x] ' : '- [ ] '));
    case 'blockquote':
      return prefixLines(blocksToMarkdown(node.content), '> ', '> ');
    case 'codeBlock':
      return codeBlockToMarkdown(node);
    case 'horizontalRule':
      return '---';
    case 'table':
      return tableToMarkdown(node);
    case 'details':
      return detailsToMarkdown(node);
    default:
      return node.content?.some((child) => child.type === 'text')
        ? inlinesToMarkdown(node.content)
        : blocksToMarkdown(node.content);
  }
}

export function noteToMarkdown(doc: Y.Doc): string {
  const text = blocksToMarkdown(noteDocToJson(doc).content);
  return text === '' ? '' : `${text}\n`;
}
