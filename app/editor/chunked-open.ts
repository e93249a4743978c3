// Opening a long note a screenful first.
//
// When the editor's view is made, the document binding reads every block of
// the shared note into the editor, and the view draws all of them in the same
// task: in a note of thousands of blocks the first text waits for the last
// block's nodes, styles and layout. Here the binding's first read of a long
// note takes only the blocks of the first screenful. The rest follow in a few
// later tasks, after the first frame, each read by the binding's own
// conversion and appended at the end in a transaction marked as the binding's:
// it is never written back to the shared note and never enters the undo
// history. Every block is a real editor node once it is in; nothing is drawn
// as a stand-in.
//
// Until the last block is in, the editor holds only the first blocks of the
// shared note. A local change written then would make the shared note match
// those first blocks, deleting all the others. So while a note opens:
// - the user's input (a key, text input, a paste, drop or cut, a composition,
//   a mouse press) first appends every remaining block at once, and the
//   input then acts on the whole note;
// - any other local change of the document is refused, and nothing is
//   written to the shared note; code that changes the document by itself at
//   the open (linked checklist items ticked to match their tasks) waits for
//   the open to end (`afterOpen`);
// - a change of the shared note (another device, another window) makes the
//   binding read the whole note again, which ends the open.
import { Extension } from '@tiptap/core';
import { Fragment, Slice, type Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { ySyncPluginKey, type ProsemirrorBinding } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

/** Notes of more blocks than this open a screenful first. */
export const chunkedOpenFrom = 300;
/** Blocks read and drawn before the first frame: more than a tall window shows. */
const firstBlocks = 80;
/** Blocks appended per later task. */
const chunkBlocks = 2000;

interface SyncState {
  binding: ProsemirrorBinding;
  snapshot: unknown;
  prevSnapshot: unknown;
}

/** What the binding keeps to itself and this step uses. */
interface BindingInternals {
  createDocumentContent(): Fragment;
  projectionError: Error | null;
  readonly _tr: Transaction;
}

interface Opening {
  view: EditorView;
  /** The shared blocks as they stood when the open began. */
  blocks: Y.XmlElement[];
  /** How many of them the editor holds. */
  shown: number;
  /** The editor's document after the last append: any other document means someone else read the note. */
  doc: ProseMirrorNode;
  /** The shared note changed while the binding had no view to show it. */
  changed: boolean;
  waiting: (() => void)[];
  stopWatch: () => void;
}

const openings = new WeakMap<ProsemirrorBinding, Opening>();

function bindingOf(state: EditorState): ProsemirrorBinding | undefined {
  return (ySyncPluginKey.getState(state) as SyncState | undefined)?.binding;
}

/** The binding's own conversion of the first `count` shared blocks, or undefined when they do not fit the schema. */
function readFirst(binding: ProsemirrorBinding, blocks: Y.XmlElement[], count: number): Fragment | undefined {
  const internals = binding as unknown as BindingInternals;
  const type = binding.type as unknown as { toArray?: () => Y.XmlElement[] };
  // The binding reads the fragment's blocks through `toArray`; for this one
  // read it sees only the first ones. Blocks it read before come back as the
  // same nodes from its mapping.
  type.toArray = () => blocks.slice(0, count);
  try {
    const content = internals.createDocumentContent();
    return internals.projectionError === null ? content : undefined;
  } finally {
    delete type.toArray;
  }
}

function end(binding: ProsemirrorBinding, opening: Opening): void {
  if (openings.get(binding) !== opening) return;
  openings.delete(binding);
  opening.stopWatch();
  for (const run of opening.waiting.splice(0)) run();
}

/**
 * Shows the first `count` shared blocks: the editor's blocks stay as they
 * are and the new ones are appended. False when the binding could not be
 * entered (it is busy with a change of its own).
 */
function show(binding: ProsemirrorBinding, opening: Opening, count: number, rerender: () => void): boolean {
  const view = opening.view;
  const content = readFirst(binding, opening.blocks, count);
  if (!content) {
    // Content the schema cannot show: the binding's own full read reports it.
    end(binding, opening);
    rerender();
    return true;
  }
  const last = count >= opening.blocks.length;
  // With the last blocks in, the editor's own follow-up changes (a trailing
  // paragraph) pass again.
  if (last) openings.delete(binding);
  let entered = false;
  binding.mux(() => {
    entered = true;
    const doc = view.state.doc;
    const tr = (binding as unknown as BindingInternals)._tr;
    let kept = 0;
    while (kept < doc.childCount && kept < content.childCount && doc.child(kept) === content.child(kept)) kept += 1;
    if (kept === doc.childCount) {
      const added: ProseMirrorNode[] = [];
      for (let index = kept; index < content.childCount; index += 1) added.push(content.child(index));
      tr.insert(doc.content.size, Fragment.from(added));
    } else {
      tr.replace(0, doc.content.size, new Slice(content, 0, 0));
    }
    view.dispatch(tr.setMeta(ySyncPluginKey, { isChangeOrigin: true }));
    opening.shown = count;
    opening.doc = view.state.doc;
  });
  if (!entered) {
    if (last) openings.set(binding, opening);
    return false;
  }
  if (last) end(binding, opening);
  return true;
}

function schedule(binding: ProsemirrorBinding, opening: Opening, rerender: () => void, first: boolean): void {
  const step = () => {
    if (openings.get(binding) !== opening) return;
    const view = opening.view;
    if (view.isDestroyed) {
      end(binding, opening);
      return;
    }
    // The view is taken away and made again within one task; a step that
    // finds it away comes back.
    if (binding.prosemirrorView !== view) {
      schedule(binding, opening, rerender, false);
      return;
    }
    if (view.state.doc !== opening.doc) {
      end(binding, opening);
      return;
    }
    const count = Math.min(opening.blocks.length, opening.shown + chunkBlocks);
    if (!show(binding, opening, count, rerender) || openings.get(binding) === opening) schedule(binding, opening, rerender, false);
  };
  // The first append waits until the first screenful has been drawn: past
  // the frame after the one that draws it.
  if (first && typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(step, 0)));
  else setTimeout(step, 0);
}

function install(binding: ProsemirrorBinding): void {
  const rerender = binding._forceRerender.bind(binding);
  binding._forceRerender = () => {
    const view = binding.prosemirrorView;
    const current = openings.get(binding);
    // The same view made again while its note opens: the open goes on.
    if (current && current.view === view && view.state.doc === current.doc && !current.changed) return;
    if (current) end(binding, current);
    const sync = view && (ySyncPluginKey.getState(view.state) as SyncState | undefined);
    // Only an editor that shows nothing of the note yet opens it in parts.
    const empty = view !== null && view.state.doc.childCount <= 1 && view.state.doc.textContent === '';
    const blocks = binding.type.length > chunkedOpenFrom ? binding.type.toArray() : [];
    if (
      !view ||
      !sync ||
      !empty ||
      sync.snapshot != null ||
      sync.prevSnapshot != null ||
      binding.invalidContentError !== null ||
      blocks.length <= chunkedOpenFrom ||
      !blocks.every((block) => block instanceof Y.XmlElement)
    ) {
      rerender();
      return;
    }
    const doc = binding.doc;
    const onTransaction = (transaction: Y.Transaction) => {
      if (!(transaction.changedParentTypes as Map<unknown, unknown>).has(binding.type)) return;
      // With its view, the binding has just read the whole note again.
      if (binding.prosemirrorView) end(binding, opening);
      else opening.changed = true;
    };
    doc.on('afterTransaction', onTransaction);
    const opening: Opening = {
      view,
      blocks: blocks as Y.XmlElement[],
      shown: 0,
      doc: view.state.doc,
      changed: false,
      waiting: [],
      stopWatch: () => doc.off('afterTransaction', onTransaction),
    };
    binding.mapping.clear();
    openings.set(binding, opening);
    // The first blocks replace the editor's empty document, as the binding's own first read does.
    show(binding, opening, Math.min(firstBlocks, blocks.length), rerender);
    if (openings.get(binding) === opening) schedule(binding, opening, rerender, true);
  };

  // Nothing is written while the editor holds only the first blocks: the
  // local changes that could differ from them are refused.
  const write = binding._prosemirrorChanged.bind(binding);
  binding._prosemirrorChanged = (doc: ProseMirrorNode) => {
    if (!openings.has(binding)) write(doc);
  };
}

/** Appends every block still to come at once. */
export function finishOpen(view: EditorView): void {
  const binding = bindingOf(view.state);
  const opening = binding && openings.get(binding);
  if (!binding || !opening || opening.view !== view || binding.prosemirrorView !== view || view.state.doc !== opening.doc) return;
  show(binding, opening, opening.blocks.length, () => binding._forceRerender());
}

/** True while the note in `view` is still being read in. */
export function isOpening(view: EditorView): boolean {
  const binding = bindingOf(view.state);
  return binding !== undefined && openings.has(binding);
}

/** Runs `run` once every block of the note is in the editor: at once, or when the open ends. */
export function afterOpen(view: EditorView, run: () => void): void {
  const binding = bindingOf(view.state);
  const opening = binding && openings.get(binding);
  if (opening) opening.waiting.push(run);
  else run();
}

const chunkedOpenKey = new PluginKey('chunkedOpen');

const finishFirst = (view: EditorView) => {
  finishOpen(view);
  return false;
};

/** Comes before the collaboration extension: its view must be ready when the binding first reads the note. */
export const chunkedOpen = Extension.create({
  name: 'chunkedOpen',
  priority: 1100,

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: chunkedOpenKey,
        filterTransaction: (tr, state) => {
          if (!tr.docChanged || tr.getMeta(ySyncPluginKey) !== undefined) return true;
          const binding = bindingOf(state);
          return binding === undefined || !openings.has(binding);
        },
        props: {
          handleDOMEvents: {
            keydown: finishFirst,
            beforeinput: finishFirst,
            paste: finishFirst,
            drop: finishFirst,
            cut: finishFirst,
            compositionstart: finishFirst,
            mousedown: finishFirst,
          },
        },
        view: (view) => {
          const binding = bindingOf(view.state);
          if (binding && !installed.has(binding)) {
            installed.add(binding);
            install(binding);
          }
          return {};
        },
      }),
    ];
  },
});

const installed = new WeakSet<ProsemirrorBinding>();
