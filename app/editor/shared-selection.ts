// The selection's place in the shared note, found from the caret's block.
//
// The binding keeps the selection across changes of the shared note as
// positions in the shared note (relative positions), and turns the editor's
// selection into them at every transaction: once for undo (the selection
// before each change), once as a change begins, and once when the editor's
// change is written. Its own conversion walks the note's blocks from the
// first one up to the selection's, adding up their sizes, so in a long note
// each of those walks costs a key as much as reading every block above the
// caret.
//
// A selection end inside a block of text alone (a paragraph, heading or
// item whose content is text, whatever its marks) has one place in the
// shared note: that offset into the block's shared text, which is where the
// binding's walk arrives too when the blocks above it are recorded as the
// editor's. Here the block's shared element is taken from where the note was
// last written (see block-sync), and each shared element on the way down to
// the text is checked to be recorded as the editor's node at that level;
// anywhere else (between blocks, in an empty block, beside a mention or a
// hard break, a block the binding has not recorded as this one) the
// binding's own walk gives the place, as before.
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { EditorState } from '@tiptap/pm/state';
import { absolutePositionToRelativePosition, type ProsemirrorBinding, type RelativeSelection } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

/** The shared element of the top-level block at `index`, when it can be found without walking the note. */
export type SharedBlockAt = (index: number) => unknown;

/** Whether the binding's own walk is used throughout (for comparing in the benchmark). */
function walkAlways(): boolean {
  return (globalThis as { quilloryWalkSelection?: boolean }).quilloryWalkSelection === true;
}

function onlyText(node: ProseMirrorNode): boolean {
  let text = node.childCount > 0;
  node.forEach((child) => {
    text &&= child.isText;
  });
  return text;
}

/** The place of `pos` in the shared text of its block, or undefined where only the binding's walk gives it. */
function placeInBlock(
  binding: ProsemirrorBinding,
  doc: ProseMirrorNode,
  pos: number,
  blockAt: SharedBlockAt,
): Y.RelativePosition | undefined {
  if (pos <= 0 || pos >= doc.content.size) return undefined;
  const $pos = doc.resolve(pos);
  const depth = $pos.depth;
  if (depth === 0 || !$pos.parent.isTextblock || !onlyText($pos.parent)) return undefined;
  let shared = blockAt($pos.index(0));
  for (let level = 1; level <= depth; level += 1) {
    if (!(shared instanceof Y.XmlElement) || binding.mapping.get(shared) !== $pos.node(level)) return undefined;
    shared = level < depth ? shared.get($pos.index(level)) : shared.length === 1 ? shared.get(0) : undefined;
  }
  if (!(shared instanceof Y.XmlText)) return undefined;
  // The text is recorded as exactly the block's runs of text, so it is as long as they are.
  const runs = binding.mapping.get(shared);
  const parent = $pos.parent;
  if (!Array.isArray(runs) || runs.length !== parent.childCount || runs.some((run, index) => run !== parent.child(index))) return undefined;
  const offset = $pos.parentOffset;
  if (offset > shared.length) return undefined;
  return Y.createRelativePositionFromTypeIndex(shared, offset, -1);
}

function placeOf(binding: ProsemirrorBinding, doc: ProseMirrorNode, pos: number, blockAt: SharedBlockAt): Y.RelativePosition {
  return (
    (walkAlways() ? undefined : placeInBlock(binding, doc, pos, blockAt)) ??
    absolutePositionToRelativePosition(pos, binding.type, binding.mapping)
  );
}

/** The editor's selection as places in the shared note: what the binding's `getRelativeSelection` gives, found from the caret's block. */
export function relativeSelection(binding: ProsemirrorBinding, state: EditorState, blockAt: SharedBlockAt): RelativeSelection {
  const { selection, doc } = state;
  const json: Record<string, unknown> = selection.toJSON();
  const type = typeof json.type === 'string' ? json.type : 'text';
  const depth = (selection as { depth?: unknown }).depth;
  return {
    type,
    depth: type === 'nodeRange' && typeof depth === 'number' ? depth : undefined,
    anchor: placeOf(binding, doc, selection.anchor, blockAt),
    head: placeOf(binding, doc, selection.head, blockAt),
    absAnchor: selection.anchor,
    absHead: selection.head,
  };
}
