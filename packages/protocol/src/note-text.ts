// A note body as both ends read it. The body lives only as the note's shared
// (Yjs) document, in its XML fragment "default", as the editor binding stores
// it: an element per node, attributes as stored values, and runs of text in
// one shared text per block with marks as formatting attributes.
//
// `noteDocToJson` reads the document into a node tree; `noteToPlainText`
// writes that tree as plain text: one line per text block (a table row is one
// line, its cells joined by tabs), blank lines dropped, no markers, no link
// targets, mentions as "@label", no final newline. The interface keeps this
// text for snippets and search; the service's export writes it with each
// checklist item's state in front ("[x] " or "[ ] ").
import * as Y from 'yjs';

export interface NoteJsonMark {
  type: string;
  attrs?: Record<string, unknown>;
}

export interface NoteJsonNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: NoteJsonNode[];
  text?: string;
  marks?: NoteJsonMark[];
}

/** The body's fragment name, shared with the editor binding. */
export const noteFragmentName = 'default';

/** The ending the document binding gives to marks that may overlap themselves. */
export const markSuffixPattern = /--[A-Za-z0-9+/=]{8}$/;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function textRuns(text: Y.XmlText): NoteJsonNode[] {
  const runs: NoteJsonNode[] = [];
  for (const run of text.toDelta() as { insert: unknown; attributes?: Record<string, unknown> }[]) {
    if (typeof run.insert !== 'string') continue;
    const node: NoteJsonNode = { type: 'text', text: run.insert };
    const marks: NoteJsonMark[] = Object.entries(run.attributes ?? {}).map(([name, value]) => {
      const mark: NoteJsonMark = { type: name.replace(markSuffixPattern, '') };
      if (isPlainObject(value) && Object.keys(value).length > 0) mark.attrs = value;
      return mark;
    });
    if (marks.length > 0) node.marks = marks;
    runs.push(node);
  }
  return runs;
}

function childrenToJson(parent: Y.XmlFragment | Y.XmlElement): NoteJsonNode[] {
  const nodes: NoteJsonNode[] = [];
  for (const child of parent.toArray()) {
    if (child instanceof Y.XmlElement) nodes.push(elementToJson(child));
    else if (child instanceof Y.XmlText) nodes.push(...textRuns(child));
  }
  return nodes;
}

function elementToJson(element: Y.XmlElement): NoteJsonNode {
  const node: NoteJsonNode = { type: element.nodeName };
  const attrs = element.getAttributes() as Record<string, unknown>;
  if (Object.keys(attrs).length > 0) node.attrs = attrs;
  const content = childrenToJson(element);
  if (content.length > 0) node.content = content;
  return node;
}

export function noteDocToJson(doc: Y.Doc): NoteJsonNode {
  return { type: 'doc', content: childrenToJson(doc.getXmlFragment(noteFragmentName)) };
}

/** A node's attribute when it is text. */
export function textAttr(node: NoteJsonNode, name: string): string | undefined {
  const value = node.attrs?.[name];
  return typeof value === 'string' ? value : undefined;
}

export interface PlainTextOptions {
  /** Each checklist item's first line starts with "[x] " or "[ ] ". */
  checklistState?: boolean;
}

const inlineTypes = new Set(['text', 'mention', 'hardBreak']);

function inlineToPlainText(node: NoteJsonNode): string {
  if (node.type === 'text') return node.text ?? '';
  if (node.type === 'mention') return `@${textAttr(node, 'label') ?? ''}`;
  if (node.type === 'hardBreak') return '\n';
  return (node.content ?? []).map(inlineToPlainText).join('');
}

function plainTextLines(node: NoteJsonNode, options: PlainTextOptions): string[] {
  const children = node.content ?? [];
  if (node.type === 'tableRow') {
    return [children.map((cell) => plainTextLines(cell, options).join(' ')).join('\t')];
  }
  if (options.checklistState && node.type === 'taskItem') {
    const [first = '', ...rest] = children.flatMap((child) => plainTextLines(child, options));
    return [`${node.attrs?.checked === true ? '[x]' : '[ ]'} ${first}`, ...rest];
  }
  if (children.every((child) => inlineTypes.has(child.type))) return [inlineToPlainText(node)];
  return children.flatMap((child) => plainTextLines(child, options));
}

export function noteToPlainText(doc: Y.Doc, options: PlainTextOptions = {}): string {
  return (noteDocToJson(doc).content ?? [])
    .flatMap((node) => plainTextLines(node, options))
    .filter((line) => line.trim() !== '')
    .join('\n');
}
