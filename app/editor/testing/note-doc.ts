// Builds note documents for tests the way the editor binding stores them:
// elements named after nodes, attributes as stored values, and runs of text
// in one shared text per block with marks as formatting attributes.
import * as Y from 'yjs';
import { noteFragmentName } from '../conversions';

type Attrs = Record<string, unknown>;
export type DocPart = { kind: 'element'; type: string; attrs: Attrs; content: DocPart[] } | { kind: 'text'; text: string; marks: Attrs };

/** An element; `attrs` may be left out. */
export function el(type: string, attrs?: Attrs | DocPart, ...content: DocPart[]): DocPart {
  if (attrs !== undefined && 'kind' in attrs && typeof attrs.kind === 'string') {
    return { kind: 'element', type, attrs: {}, content: [attrs as DocPart, ...content] };
  }
  return { kind: 'element', type, attrs: (attrs as Attrs | undefined) ?? {}, content };
}

/** A run of text; `marks` maps a mark name to its attributes ({} for none). */
export function text(value: string, marks: Attrs = {}): DocPart {
  return { kind: 'text', text: value, marks };
}

export const p = (...content: DocPart[]): DocPart => el('paragraph', {}, ...content);

function fill(parent: Y.XmlFragment | Y.XmlElement, parts: readonly DocPart[]): void {
  let pendingText: Y.XmlText | undefined;
  for (const part of parts) {
    if (part.kind === 'text') {
      if (!pendingText) {
        pendingText = new Y.XmlText();
        parent.insert(parent.length, [pendingText]);
      }
      pendingText.insert(pendingText.length, part.text, part.marks);
      continue;
    }
    pendingText = undefined;
    const element = new Y.XmlElement(part.type);
    parent.insert(parent.length, [element]);
    for (const [key, value] of Object.entries(part.attrs)) element.setAttribute(key, value as string);
    fill(element, part.content);
  }
}

export function noteDoc(...blocks: DocPart[]): Y.Doc {
  const doc = new Y.Doc();
  doc.transact(() => fill(doc.getXmlFragment(noteFragmentName), blocks));
  return doc;
}
