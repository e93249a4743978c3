// Content this version cannot show (written by a newer version elsewhere):
// an element, mark or embed the schema lacks, or an attribute a node or mark
// does not declare. Editing would silently drop it, so the editor is paused
// instead and the shared document is left exactly as it is.
//
// The document binding finds unknown elements and marks itself, keeps them
// in the document and refuses local changes. Unknown attributes it would
// drop on the next edit of their node without a word, so this guard looks
// for those (and for everything else, as a second net): at the start and at
// every change of the shared document. Once anything unknown was seen, every
// transaction that would change the document is refused unless it comes from
// the binding (the document's own changes), and the view is not editable.
import { Extension } from '@tiptap/core';
import type { Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import type { HooksSource } from './hooks';

const markNameEnding = /--[A-Za-z0-9+/=]{8}$/;

/** Per editor: whether unknown content was seen, reported to the hooks once. */
export interface ContentWatch {
  readonly isUnknown: boolean;
  markUnknown(): void;
}

export function createContentWatch(hooks: HooksSource): ContentWatch {
  let isUnknown = false;
  return {
    get isUnknown() {
      return isUnknown;
    },
    markUnknown() {
      if (isUnknown) return;
      isUnknown = true;
      queueMicrotask(() => hooks().unknownContent());
    },
  };
}

function isKnownKey(key: string, known: object): boolean {
  return key in known || key === 'ychange';
}

function hasOnlyKnownKeys(values: object, known: object): boolean {
  return Object.keys(values).every((key) => isKnownKey(key, known));
}

/**
 * Reads the text's items one by one rather than as runs of formatted text,
 * which a note's open would otherwise build for every block a second time.
 * Every mark a run carries starts at a format item; one that starts and
 * ends with no text between counts as well.
 */
function textIsKnown(text: Y.XmlText, schema: Schema): boolean {
  for (let item = text._start; item !== null; item = item.right) {
    if (item.deleted) continue;
    const content = item.content;
    if (content instanceof Y.ContentString) continue;
    if (!(content instanceof Y.ContentFormat)) return false;
    const attrs = content.value as unknown;
    if (attrs === null) continue;
    const markType = schema.marks[content.key.replace(markNameEnding, '')];
    if (!markType) return false;
    if (typeof attrs === 'object' && !hasOnlyKnownKeys(attrs as object, markType.spec.attrs ?? {})) return false;
  }
  return true;
}

/** Reads the attribute names from the element's own map: a note's open checks thousands of elements. */
function elementIsKnown(element: Y.XmlElement, schema: Schema): boolean {
  const nodeType = schema.nodes[element.nodeName];
  if (nodeType === undefined) return false;
  const known = nodeType.spec.attrs ?? {};
  for (const [key, item] of element._map) if (!item.deleted && !isKnownKey(key, known)) return false;
  return true;
}

/** True when the type and everything in it fits the schema. */
function isKnownContent(type: unknown, schema: Schema): boolean {
  if (type instanceof Y.XmlText) return textIsKnown(type, schema);
  if (type instanceof Y.XmlElement) {
    if (!elementIsKnown(type, schema)) return false;
  } else if (!(type instanceof Y.XmlFragment)) {
    return false;
  }
  // The children as the type's own list of items (as its array would hold them).
  for (let item = type._start; item !== null; item = item.right) {
    if (item.deleted || !item.countable) continue;
    if (!(item.content instanceof Y.ContentType) || !isKnownContent(item.content.type, schema)) return false;
  }
  return true;
}

/** Checks what one change of the document touched. */
function changeIsKnown(event: Y.YEvent<Y.AbstractType<unknown>>, schema: Schema): boolean {
  const target = event.target;
  if (target instanceof Y.XmlText) return textIsKnown(target, schema);
  if (target instanceof Y.XmlElement && !elementIsKnown(target, schema)) return false;
  for (const item of event.changes.added) {
    if (item.deleted) continue;
    const content = item.content;
    if (!(content instanceof Y.ContentType) || !isKnownContent(content.type, schema)) return false;
  }
  return true;
}

const unknownContentKey = new PluginKey('unknownContentGuard');

export const unknownContentGuard = Extension.create<{ fragment: Y.XmlFragment | null; watch: ContentWatch | null }>({
  name: 'unknownContentGuard',

  addOptions() {
    return { fragment: null, watch: null };
  },

  addProseMirrorPlugins() {
    const { fragment, watch } = this.options;
    if (!fragment || !watch) return [];
    const schema = this.editor.schema;
    // Checked before the view exists, so nothing the editor does at its start
    // (such as adding a trailing paragraph) reaches the document.
    if (!isKnownContent(fragment, schema)) watch.markUnknown();
    return [
      new Plugin({
        key: unknownContentKey,
        filterTransaction: (tr) => !watch.isUnknown || !tr.docChanged || tr.getMeta(ySyncPluginKey) !== undefined,
        props: {
          editable: () => !watch.isUnknown,
        },
        view: (view) => {
          const refresh = () =>
            queueMicrotask(() => {
              if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(unknownContentKey, true));
            });
          const observer = (events: Y.YEvent<Y.AbstractType<unknown>>[]) => {
            if (watch.isUnknown) return;
            if (events.every((event) => changeIsKnown(event, schema))) return;
            watch.markUnknown();
            refresh();
          };
          if (watch.isUnknown) refresh();
          fragment.observeDeep(observer);
          return { destroy: () => fragment.unobserveDeep(observer) };
        },
      }),
    ];
  },
});
