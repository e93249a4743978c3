// A very long run of text with the caret in it is drawn in three pieces.
//
// The browser keeps one text node as one unit: a character typed into a text
// node of a megabyte makes it shape and break into lines the whole megabyte,
// and read it all back for the input method, at every keystroke. So while the
// caret stands in a text node longer than `longRun`, the view draws the text
// around the caret (`reachAround()` characters either side) as it is, and the
// text before and after it each as a block of its own, which the stylesheet
// lets the browser skip while it is off screen and keep laid out while it
// does not change. A keystroke then costs the browser the text around the
// caret. The pieces are only drawing: the document, the selection, copy and
// find in page see one text. The price is a line broken early where a piece
// ends, out of sight.
//
// The browser shapes, breaks into lines and paints all of the text around the
// caret again at every keystroke, so it is kept short: the window's height
// three times over, and at the least `reach`. Not shorter: a piece that comes
// within about half a window of the screen is drawn, and a drawn piece of
// half a megabyte costs far more at every keystroke than the text around the
// caret.
//
// The editor cuts a text node into pieces by copying each piece's text, the
// rest after it included, so a few pieces cost little and many would cost a
// copy of the whole text per piece: hence two cuts, not a piece per page.
// The cuts move with the text, and are set again around the caret only when
// it comes within `margin` of one or leaves the text node.
import { Extension } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';

/** A text node at least this long is drawn in pieces while the caret is in it. */
export const longRun = 32_768;
/** The least text either side of the caret drawn with it. */
export const reach = 8_192;
/** Characters of a note's text per pixel of height, about: some 90 characters to a line of 26 pixels. */
const charactersPerPixel = 3.4;

/** How much text either side of the caret is drawn with it, in a window `height` pixels high. */
export function reachFor(height: number): number {
  // The benchmark compares other lengths through this switch.
  const set = (globalThis as { quilloryLongTextReach?: number }).quilloryLongTextReach;
  return set ?? Math.max(reach, Math.ceil(3 * height * charactersPerPixel));
}

export const reachAround = () => reachFor(typeof window === 'undefined' ? 0 : window.innerHeight);
/** How far past a cut's place it looks for a space. */
const cutSearch = 256;

export const pieceClass = 'note-piece';

/** A line of a note's text, in ems of that text (the stylesheet's --t-note-line). */
export const noteLineEms = 1.65;

/** Until a piece is first laid out, the browser takes it to be about as tall as its text will be (at some 80 characters a line). */
const pieceAttrs = (length: number) => ({
  class: pieceClass,
  style: `contain-intrinsic-block-size: auto ${Math.max(2, Math.round((length / 80) * noteLineEms))}em`,
});

interface Pieces {
  set: DecorationSet;
  /** The text around the caret, drawn as it is; undefined without pieces. */
  around?: { from: number; to: number };
}

const none: Pieces = { set: DecorationSet.empty };

/** The text node the selection's head stands in or after, with its position, when it is long. */
function longTextAt(state: EditorState): { node: ProseMirrorNode; start: number } | undefined {
  const $head = state.selection.$head;
  if (!$head.parent.isTextblock || $head.parent.content.size < longRun) return undefined;
  const { node, offset } = $head.parent.childAfter($head.parentOffset);
  const start = $head.start() + offset;
  if (node?.isText && node.nodeSize >= longRun) return { node, start };
  const before = $head.parent.childBefore($head.parentOffset);
  if (before.node?.isText && before.node.nodeSize >= longRun) return { node: before.node, start: $head.start() + before.offset };
  return undefined;
}

/** The offset in `text` after the first space at or after `at`, or `at` itself when none is near. */
function cutNear(text: string, at: number): number {
  const space = text.indexOf(' ', at);
  return space >= 0 && space < at + cutSearch ? space + 1 : at;
}

function piecesAround(state: EditorState): Pieces {
  const long = longTextAt(state);
  if (!long) return none;
  const { node, start } = long;
  const text = node.text!;
  const head = state.selection.head - start;
  const around = reachAround();
  // How close the caret may come to a cut before the cuts are set again.
  const margin = around / 4;
  const from = head - around <= margin ? 0 : cutNear(text, head - around);
  const to = head + around >= text.length - margin ? text.length : cutNear(text, head + around);
  const decorations: Decoration[] = [];
  // The caret never stands at a cut (the cuts are set again first), so
  // neither piece needs to take text typed at its edge.
  if (from > 0) decorations.push(Decoration.inline(start, start + from, pieceAttrs(from)));
  if (to < text.length) decorations.push(Decoration.inline(start + to, start + text.length, pieceAttrs(text.length - to)));
  return { set: DecorationSet.create(state.doc, decorations), around: { from: start + from, to: start + to } };
}

function nextPieces(tr: Transaction, pieces: Pieces, state: EditorState): Pieces {
  if (!tr.docChanged && !tr.selectionSet) return pieces;
  const long = longTextAt(state);
  if (!long) return pieces.around ? none : pieces;
  if (!pieces.around) return piecesAround(state);
  const from = tr.mapping.map(pieces.around.from, 1);
  const to = tr.mapping.map(pieces.around.to, -1);
  const { head } = state.selection;
  const end = long.start + long.node.nodeSize;
  const near = (cut: number, edge: number) => cut !== edge && Math.abs(head - cut) < reachAround() / 4;
  // The pieces still cut this same text node, and the caret is well inside the text around it.
  // Text an input method is composing is never drawn again under it: the cuts wait.
  const composing = tr.getMeta('composition') != null;
  const same = from >= long.start && to <= end && from <= head && head <= to && (composing || (!near(from, long.start) && !near(to, end)));
  const set = tr.docChanged ? pieces.set.map(tr.mapping, tr.doc) : pieces.set;
  // Exactly the pieces before and after the text around the caret, as mapped.
  const found = set.find(long.start, end);
  const expected = (from > long.start ? 1 : 0) + (to < end ? 1 : 0);
  const whole = found.every((piece) => (piece.from === long.start && piece.to === from) || (piece.from === to && piece.to === end));
  if (!same || found.length !== expected || !whole) return piecesAround(state);
  return tr.docChanged ? { set, around: { from, to } } : pieces;
}

export const longTextKey = new PluginKey<Pieces>('longText');

export const longText = Extension.create({
  name: 'longText',

  addProseMirrorPlugins() {
    return [
      new Plugin<Pieces>({
        key: longTextKey,
        state: {
          init: (_config, state) => piecesAround(state),
          apply: (tr, pieces, _old, state) => nextPieces(tr, pieces, state),
        },
        props: {
          decorations: (state) => longTextKey.getState(state)?.set,
        },
      }),
    ];
  },
});
