// Writing the editor's changes into the shared document, block by block.
//
// After every editor transaction the document binding compares the whole
// editor document with the whole shared fragment, top-level block by block,
// which makes each keystroke cost more the longer the note. Most transactions
// change nothing (a caret move) or change blocks in place (typing, marks, a
// tick): for those, this step hands the binding only the blocks that changed.
// Everything else (blocks added, removed or replaced, the first write after
// another window's change) goes through the binding's own comparison.
//
// The binding records which editor node each shared type was last written
// from or read into, and forgets the fragment's record whenever the shared
// document changes under it. So while the fragment is still recorded as the
// previous editor document, the two hold the same blocks in the same order.
// The shared blocks form a list that is only walked one by one; this step
// remembers the last block it wrote, so that typing on in one place does not
// walk the note from its start at every keystroke.
//
// Typing goes further: a transaction that only replaces text inside one
// paragraph (or heading, or item) made of text alone is written straight
// into that block's shared text at the same offset, instead of the binding's
// comparison of the block's whole text with the shared one, which in a
// paragraph of a megabyte reads a megabyte at every keystroke.
//
// The editor makes its plugins' views again whenever its plugins change (the
// page's editor component adds one as soon as the editor is shown, right
// after the open). The binding then read the whole shared fragment again
// and the view drew every block a second time, although the editor already
// showed exactly that fragment. A view made again at once, with the shared
// document unchanged since, keeps what it shows.
import { Extension } from '@tiptap/core';
import { Mark, type Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { ReplaceStep } from '@tiptap/pm/transform';
import type { EditorView } from '@tiptap/pm/view';
import { updateYFragment, ySyncPluginKey, type ProsemirrorBinding } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { relativeSelection } from './shared-selection';

interface SyncState {
  binding: ProsemirrorBinding;
  snapshot: unknown;
  prevSnapshot: unknown;
}

interface BindingInternals {
  hasSharedContent: boolean;
}

interface BlockPair {
  index: number;
  shared: Y.XmlElement;
  block: ProseMirrorNode;
}

/** The last block written block by block, valid while the fragment is still recorded as `doc`. */
interface Cursor {
  doc: ProseMirrorNode;
  index: number;
  shared: Y.XmlElement;
}

const cursors = new WeakMap<ProsemirrorBinding, Cursor>();

/** The shared block at `index`, walked to from the last block written when that is still valid and nearer than the first. */
function sharedAt(binding: ProsemirrorBinding, previous: ProseMirrorNode, index: number): unknown {
  const cursor = cursors.get(binding);
  if (!cursor || cursor.doc !== previous || cursor.shared._item?.deleted !== false || Math.abs(cursor.index - index) > index) {
    return binding.type.get(index);
  }
  let shared: Y.XmlElement | Y.XmlText | null = cursor.shared;
  for (let at = cursor.index; at < index && shared; at += 1) shared = shared.nextSibling;
  for (let at = cursor.index; at > index && shared; at -= 1) shared = shared.prevSibling;
  return shared;
}

/**
 * The shared blocks to update, paired with the editor blocks they must match;
 * undefined when the binding must compare everything itself.
 */
function changedBlocks(binding: ProsemirrorBinding, doc: ProseMirrorNode): BlockPair[] | undefined {
  const previous = binding.mapping.get(binding.type);
  if (!previous || Array.isArray(previous) || previous.type !== doc.type) return undefined;
  const count = doc.childCount;
  if (previous.childCount !== count || binding.type.length !== count) return undefined;
  const changed: number[] = [];
  for (let index = 0; index < count; index += 1) {
    if (previous.child(index) !== doc.child(index)) changed.push(index);
  }
  const pairs: BlockPair[] = [];
  if (changed.length === 0) return pairs;
  let shared = sharedAt(binding, previous, changed[0]!);
  for (let at = 0; at < changed.length; at += 1) {
    const index = changed[at]!;
    if (at > 0) {
      // Walks on from the last changed block instead of from the start.
      for (let step = changed[at - 1]!; step < index; step += 1) shared = (shared as Y.XmlElement).nextSibling;
    }
    const block = doc.child(index);
    if (!(shared instanceof Y.XmlElement) || binding.mapping.get(shared) !== previous.child(index) || shared.nodeName !== block.type.name) {
      return undefined;
    }
    pairs.push({ index, shared, block });
  }
  return pairs;
}

/** The last transaction's only step, when it was a replacement, with the documents around it. */
interface LastReplace {
  before: ProseMirrorNode;
  after: ProseMirrorNode;
  step: ReplaceStep;
}

const blockSyncKey = new PluginKey<LastReplace | null>('blockSync');

function onlyText(node: ProseMirrorNode): boolean {
  let text = node.childCount > 0;
  node.forEach((child) => {
    text &&= child.isText;
  });
  return text;
}

/** The shared text's formatting for text with these marks, as the binding writes it. */
function markAttributes(marks: readonly Mark[]): Record<string, unknown> | undefined {
  const attributes: Record<string, unknown> = {};
  for (const mark of marks) {
    // Marks that may overlap themselves are keyed by a digest of their attributes.
    if (!mark.type.excludes(mark.type)) return undefined;
    attributes[mark.type.name] = mark.attrs;
  }
  return attributes;
}

/**
 * Writes a text replacement inside one text-only block straight into the
 * block's shared text; false, having written nothing, when the change is
 * anything else or the shared blocks are not recorded as the editor's.
 */
function writeTyped(binding: ProsemirrorBinding, view: EditorView, doc: ProseMirrorNode, last: LastReplace | null): boolean {
  const previous = binding.mapping.get(binding.type);
  if (!last || last.after !== doc || last.before !== previous || Array.isArray(previous)) return false;
  const { from, to, slice } = last.step;
  if (slice.openStart !== 0 || slice.openEnd !== 0) return false;
  const $from = previous.resolve(from);
  const depth = $from.depth;
  if (depth === 0 || !$from.parent.isTextblock || to > $from.end() || !onlyText($from.parent)) return false;
  let inserted = '';
  let marks: readonly Mark[] | undefined;
  let sameMarks = true;
  slice.content.forEach((node) => {
    if (!node.isText) sameMarks = false;
    inserted += node.text ?? '';
    if (marks && !Mark.sameSet(marks, node.marks)) sameMarks = false;
    marks ??= node.marks;
  });
  const attributes = markAttributes(marks ?? []);
  const $after = doc.resolve(from);
  if (!sameMarks || !attributes || $after.depth !== depth || !onlyText($after.parent)) return false;
  // The shared element of each block from the top down to the text block, each recorded as its old node.
  const path: Y.XmlElement[] = [];
  let shared = sharedAt(binding, previous, $from.index(0));
  for (let level = 1; level <= depth; level += 1) {
    if (!(shared instanceof Y.XmlElement) || binding.mapping.get(shared) !== $from.node(level)) return false;
    path.push(shared);
    shared = level < depth ? shared.get($from.index(level)) : shared.length === 1 ? shared.get(0) : undefined;
  }
  const text = shared;
  const runs = text instanceof Y.XmlText ? binding.mapping.get(text) : undefined;
  const oldRuns: ProseMirrorNode[] = [];
  $from.parent.forEach((child) => oldRuns.push(child));
  if (!Array.isArray(runs) || runs.length !== oldRuns.length || runs.some((run, index) => run !== oldRuns[index])) return false;
  const newRuns: ProseMirrorNode[] = [];
  $after.parent.forEach((child) => newRuns.push(child));
  const offset = from - $from.start();
  binding.doc.transact(() => {
    const target = text as Y.XmlText;
    if (to > from) target.delete(offset, to - from);
    if (inserted !== '') target.insert(offset, inserted, attributes);
    binding.mapping.set(target, newRuns);
    path.forEach((element, index) => binding.mapping.set(element, $after.node(index + 1)));
    binding.mapping.set(binding.type, doc);
    cursors.set(binding, { doc, index: $from.index(0), shared: path[0]! });
    binding.beforeTransactionSelection = relativeSelection(binding, view.state, (index) => sharedAt(binding, doc, index));
  }, ySyncPluginKey);
  return true;
}

/** The editor document a binding showed when its view was last taken away, while that may still be reused. */
interface Detached {
  view: EditorView;
  doc: ProseMirrorNode;
  changed: boolean;
}

function keepOnReattach(binding: ProsemirrorBinding): void {
  const destroy = binding.destroy.bind(binding);
  const rerender = binding._forceRerender.bind(binding);
  let detached: Detached | undefined;
  const onTransaction = () => {
    if (detached) detached.changed = true;
  };
  const forget = () => {
    detached = undefined;
    binding.doc.off('afterTransaction', onTransaction);
  };
  binding.destroy = () => {
    const view = binding.prosemirrorView;
    destroy();
    if (!view || view.isDestroyed) return;
    forget();
    detached = { view, doc: view.state.doc, changed: false };
    binding.doc.on('afterTransaction', onTransaction);
    // Views are made again in the same turn or not at all.
    queueMicrotask(forget);
  };
  binding._forceRerender = () => {
    const last = detached;
    forget();
    const view = binding.prosemirrorView;
    const same = last && !last.changed && view === last.view && view.state.doc === last.doc;
    if (same && binding.mapping.get(binding.type) === last.doc && binding.invalidContentError === null) return;
    rerender();
  };
}

/**
 * The binding takes the selection's place in the shared note as each change
 * of it begins, to set the selection back after a change from elsewhere;
 * here found from the caret's block (see shared-selection). While the
 * editor's own change is being written, the editor's document is ahead of
 * the one the shared note is recorded as, and the binding takes the place
 * again once it is written: it is not taken twice.
 */
function captureFromCaretBlock(binding: ProsemirrorBinding): void {
  const capture = () => {
    const view = binding.prosemirrorView;
    if (binding.invalidContentError !== null || binding.beforeTransactionSelection !== null || !view) return;
    const { doc } = view.state;
    const recorded = binding.mapping.get(binding.type);
    if (recorded !== undefined && recorded !== doc) return;
    binding.beforeTransactionSelection = relativeSelection(binding, view.state, (index) => sharedAt(binding, doc, index));
  };
  // The binding adds and removes its own listener as it gains and loses its view.
  const attached = binding.prosemirrorView !== null;
  if (attached) binding.doc.off('beforeAllTransactions', binding.beforeAllTransactions);
  (binding as { beforeAllTransactions: () => void }).beforeAllTransactions = capture;
  if (attached) binding.doc.on('beforeAllTransactions', capture);
}

interface UndoState {
  undoManager: Y.UndoManager;
  prevSel: unknown;
  hasUndoOps: boolean;
  hasRedoOps: boolean;
}

/**
 * Undo keeps the selection before each change, to set it back on undo: the
 * undo plugin's state takes it at every transaction, here found from the
 * caret's block. The state is otherwise the plugin's own.
 */
export function undoSelectionFromCaretBlock(plugin: Plugin): void {
  const state = plugin.spec.state as { apply: (...args: never[]) => unknown } | undefined;
  if (!state) return;
  state.apply = (_tr: Transaction, value: UndoState, oldState: EditorState, newState: EditorState): UndoState => {
    const binding = (ySyncPluginKey.getState(newState) as SyncState | undefined)?.binding;
    const canMapSelection = binding && binding.invalidContentError === null;
    return {
      ...value,
      prevSel: canMapSelection ? relativeSelection(binding, oldState, (index) => sharedAt(binding, oldState.doc, index)) : value.prevSel,
      hasUndoOps: value.undoManager.undoStack.length > 0,
      hasRedoOps: value.undoManager.redoStack.length > 0,
    };
  };
}

const installed = new WeakSet<ProsemirrorBinding>();

function install(binding: ProsemirrorBinding, editorState: () => EditorState): void {
  if (installed.has(binding)) return;
  installed.add(binding);
  keepOnReattach(binding);
  captureFromCaretBlock(binding);
  const whole = binding._prosemirrorChanged.bind(binding);
  binding._prosemirrorChanged = (doc: ProseMirrorNode) => {
    const current = editorState();
    const sync = ySyncPluginKey.getState(current) as SyncState | undefined;
    const narrow = binding.invalidContentError === null && sync && sync.snapshot == null && sync.prevSnapshot == null;
    if (narrow && binding.prosemirrorView && writeTyped(binding, binding.prosemirrorView, doc, blockSyncKey.getState(current) ?? null)) {
      return;
    }
    const pairs = narrow ? changedBlocks(binding, doc) : undefined;
    if (!pairs || !binding.prosemirrorView) {
      cursors.delete(binding);
      whole(doc);
      return;
    }
    const view = binding.prosemirrorView;
    const previous = binding.mapping.get(binding.type);
    binding.doc.transact(() => {
      for (const { shared, block } of pairs) updateYFragment(binding.doc, shared, block, binding);
      binding.mapping.set(binding.type, doc);
      const internals = binding as unknown as BindingInternals;
      internals.hasSharedContent ||= binding.type.length > 0;
      // The blocks stand where they stood: the cursor carries over to `doc`.
      const cursor = cursors.get(binding);
      const last = pairs.at(-1);
      if (binding.mapping.get(binding.type) !== doc) cursors.delete(binding);
      else if (last) cursors.set(binding, { doc, index: last.index, shared: last.shared });
      else if (cursor && cursor.doc === previous) cursor.doc = doc;
      binding.beforeTransactionSelection = relativeSelection(binding, view.state, (index) => sharedAt(binding, doc, index));
    }, ySyncPluginKey);
    if (binding.mapping.get(binding.type) !== doc) cursors.delete(binding);
  };
}

/** Comes after the collaboration extension, whose binding it narrows. */
export const blockSync = Extension.create({
  name: 'blockSync',

  addProseMirrorPlugins() {
    return [
      new Plugin<LastReplace | null>({
        key: blockSyncKey,
        state: {
          init: () => null,
          apply: (tr, _last, oldState, newState) =>
            tr.steps.length === 1 && tr.steps[0] instanceof ReplaceStep
              ? { before: oldState.doc, after: newState.doc, step: tr.steps[0] }
              : null,
        },
        view: (view) => {
          const sync = ySyncPluginKey.getState(view.state) as SyncState | undefined;
          if (sync) install(sync.binding, () => view.state);
          return {};
        },
      }),
    ];
  },
});
