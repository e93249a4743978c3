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

function joinLines(lines: readonly string[]): string {
  return lines.filter((line) => line.trim() !== '').join('\n');
}

export function noteToPlainText(doc: Y.Doc, options: PlainTextOptions = {}): string {
  return joinLines((noteDocToJson(doc).content ?? []).flatMap((node) => plainTextLines(node, options)));
}

/** The plain-text lines of one top-level block of the body. */
function blockPlainTextLines(block: Y.XmlElement | Y.XmlText): string[] {
  return (block instanceof Y.XmlElement ? [elementToJson(block)] : textRuns(block)).flatMap((node) => plainTextLines(node, {}));
}

export interface PlainTextIndex {
  /** The body's plain text now, as `noteToPlainText` gives it. */
  text(): string;
  destroy(): void;
}

/**
 * `noteToPlainText` kept current block by block: each top-level block's lines
 * are kept until a change reaches inside that block, so after typing only
 * the blocks typed in are read again, however long the note.
 */
export function createPlainTextIndex(doc: Y.Doc): PlainTextIndex {
  const fragment = doc.getXmlFragment(noteFragmentName);
  const lines = new WeakMap<object, string[]>();
  const observer = (events: Y.YEvent<Y.AbstractType<unknown>>[]) => {
    for (const event of events) {
      // The top-level block holding the change; none when the body's own list changed.
      let block: Y.AbstractType<unknown> | null = event.target;
      while (block && block.parent !== fragment) block = block.parent as Y.AbstractType<unknown> | null;
      if (block) lines.delete(block);
    }
  };
  fragment.observeDeep(observer);
  return {
    text() {
      const all: string[] = [];
      for (const block of fragment.toArray()) {
        if (!(block instanceof Y.XmlElement || block instanceof Y.XmlText)) continue;
        let blockLines = lines.get(block);
        if (!blockLines) {
          blockLines = blockPlainTextLines(block);
          lines.set(block, blockLines);
        }
        all.push(...blockLines);
      }
      return joinLines(all);
    },
    destroy() {
      fragment.unobserveDeep(observer);
    },
  };
}
