// What may come into a note by paste or drop.
//
// HTML from outside is cleaned before the editor parses it: elements that
// run or load anything go with all they hold, event handlers and inline
// styles go, and a URL attribute whose target the link rule refuses goes.
//
// Task ids never come in from outside: a pasted or dropped checklist item is
// a plain item, so no paste can link an item to an existing task (and tick
// it). Only a slice this editor itself copied, cut or dragged keeps its ids,
// so moving a linked item within the note keeps it linked.
import { Extension } from '@tiptap/core';
import { Fragment, Slice, type Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { isAllowedLink } from './links';

const removedElements = 'script, style, iframe, object, embed, link, meta, base, form, noscript, template, svg, math';
const urlAttributes = new Set(['href', 'src', 'action', 'formaction', 'xlink:href']);

export function sanitizePastedHtml(html: string): string {
  const body = new DOMParser().parseFromString(html, 'text/html').body;
  for (const element of body.querySelectorAll(removedElements)) element.remove();
  for (const element of body.querySelectorAll('*')) {
    for (const attribute of [...element.attributes]) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith('on') || name === 'style' || (urlAttributes.has(name) && !isAllowedLink(attribute.value))) {
        element.removeAttribute(attribute.name);
      }
    }
  }
  return body.innerHTML;
}

function withoutTaskIds(fragment: Fragment): Fragment {
  const nodes: ProseMirrorNode[] = [];
  fragment.forEach((node) => {
    const content = withoutTaskIds(node.content);
    if (node.isText) nodes.push(node);
    else if (typeof node.attrs.taskId === 'string') nodes.push(node.type.create({ ...node.attrs, taskId: null }, content, node.marks));
    else nodes.push(node.copy(content));
  });
  return Fragment.from(nodes);
}

function stripTaskIds(slice: Slice): Slice {
  return new Slice(withoutTaskIds(slice.content), slice.openStart, slice.openEnd);
}

export const pasteSanitize = Extension.create({
  name: 'pasteSanitize',

  addProseMirrorPlugins() {
    let copied: Slice | undefined;
    return [
      new Plugin({
        key: new PluginKey('pasteSanitize'),
        props: {
          transformPastedHTML: (html) => sanitizePastedHtml(html),
          transformCopied: (slice) => {
            copied = slice;
            return slice;
          },
          transformPasted: (slice) => (copied !== undefined && slice.eq(copied) ? slice : stripTaskIds(slice)),
        },
      }),
    ];
  },
});
