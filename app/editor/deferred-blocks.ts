// Drawing a long note a slice at a time.
//
// When a note opens, the binding hands the editor every block of the shared
// document at once, and drawing thousands of blocks holds the window for most
// of a second. The editor's document is always whole; only the drawing waits:
// the first blocks and the blocks holding the selection are drawn at once,
// every other top-level block stands as a plain box, and the boxes are drawn
// in slices on the following turns of the event loop until none is left.
// The boxes made at the open start empty (the first screen is laid out
// without the rest of the note's text) and show their block's text from the
// next turn on, as does every box made after it, so the page has about its
// full length long before every block is drawn.
//
// A box is never edited: a selection reaching into one draws it first, a
// click on one draws every box and puts the caret where the click was, and a
// whole box is never left selected (typing would replace it).
import { Extension } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@tiptap/pm/view';

/**
 * The element of a box. A box is an element of its own kind rather than a
 * classed one: a long note makes thousands of them at its open, and each
 * attribute set on each of them costs the open time and memory.
 */
export const boxTagName = 'note-box';

/** Notes of up to this many blocks are drawn at once. */
export const eagerBlocks = 150;
/** Boxes drawn per turn of the event loop afterwards. */
export const sliceBlocks = 500;

interface Drawing {
  /** Top-level blocks drawn anew at or after this index become boxes; null once the note is drawn whole. */
  boxFrom: number | null;
  /** Boxes to draw in this update. */
  redraw: DecorationSet;
}

/** Boxes to draw, by the position each starts at; `last` when no box is left after them. */
interface RedrawRequest {
  positions: number[];
  last: boolean;
}

const drawingKey = new PluginKey<Drawing>('deferredBlocks');
const redrawMarker = { drawBlock: true };
const drawnWhole: Drawing = { boxFrom: null, redraw: DecorationSet.empty };

/** The boxes each view shows, in the order they were made. */
const boxesOf = new WeakMap<EditorView, Set<Box>>();
/** The views whose boxes show their block's text (all of them, and from the start). */
const fillingViews = new WeakSet<EditorView>();

function boxes(view: EditorView): Set<Box> {
  let found = boxesOf.get(view);
  if (!found) {
    found = new Set();
    boxesOf.set(view, found);
  }
  return found;
}

/** Whether every block of the editor is drawn. */
export function isDrawnWhole(view: EditorView): boolean {
  return (drawingKey.getState(view.state)?.boxFrom ?? null) === null && boxes(view).size === 0;
}

function redrawAt(doc: ProseMirrorNode, wanted: (from: number, to: number) => boolean): Decoration[] {
  const found: Decoration[] = [];
  doc.forEach((block, pos) => {
    if (!block.isLeaf && wanted(pos, pos + block.nodeSize)) found.push(Decoration.node(pos, pos + block.nodeSize, {}, redrawMarker));
  });
  return found;
}

function nextDrawing(tr: Transaction, drawing: Drawing, before: EditorState, after: EditorState): Drawing {
  const { doc, selection } = after;
  if (tr.docChanged && before.doc.childCount <= 1 && doc.childCount > eagerBlocks) {
    // A long note arriving whole (the open): its blocks are new, so the ones
    // past the first few are drawn as boxes without any decoration.
    return { boxFrom: eagerBlocks, redraw: DecorationSet.empty };
  }
  const request = tr.getMeta(drawingKey) as RedrawRequest | undefined;
  if (drawing.boxFrom === null && !request) return drawing.redraw === DecorationSet.empty ? drawing : drawnWhole;
  const requested = new Set(request?.positions);
  const redraw = redrawAt(doc, (from, to) => requested.has(from) || (selection.from <= to && selection.to >= from && drawing.boxFrom !== null));
  return {
    boxFrom: request?.last ? null : drawing.boxFrom,
    redraw: redraw.length > 0 ? DecorationSet.create(doc, redraw) : DecorationSet.empty,
  };
}

const topLevelBlocks = new WeakMap<ProseMirrorNode, Map<ProseMirrorNode, number>>();

/** The index of a top-level block of the document, or undefined for a nested one. */
function topLevelIndex(doc: ProseMirrorNode, block: ProseMirrorNode): number | undefined {
  let blocks = topLevelBlocks.get(doc);
  if (!blocks) {
    blocks = new Map(doc.content.content.map((child, index) => [child, index]));
    topLevelBlocks.set(doc, blocks);
  }
  return blocks.get(block);
}

function isRedrawn(decorations: readonly Decoration[]): boolean {
  return decorations.some((decoration) => (decoration.spec as typeof redrawMarker).drawBlock === true);
}

/**
 * A box standing for a block still waiting to be drawn, and its node view:
 * one object per box, as a long note makes thousands of them at its open.
 */
class Box implements NodeView {
  readonly dom: HTMLElement;
  readonly getPos: () => number | undefined;
  /** The block as the box last saw it. */
  block: ProseMirrorNode;
  private readonly view: EditorView;

  constructor(block: ProseMirrorNode, view: EditorView, getPos: () => number | undefined) {
    this.dom = document.createElement(boxTagName);
    this.getPos = getPos;
    this.block = block;
    this.view = view;
    if (fillingViews.has(view)) this.dom.textContent = block.textContent;
    boxes(view).add(this);
  }

  update(next: ProseMirrorNode, decorations: readonly Decoration[]): boolean {
    if (next.type !== this.block.type || isRedrawn(decorations)) return false;
    if (next !== this.block && fillingViews.has(this.view)) this.dom.textContent = next.textContent;
    this.block = next;
    return true;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    boxes(this.view).delete(this);
  }
}

/** Shows its block's text in every box, and in every box made from now on. */
function fillBoxes(view: EditorView): void {
  if (fillingViews.has(view)) return;
  fillingViews.add(view);
  for (const box of boxes(view)) box.dom.textContent = box.block.textContent;
}

/** A box for a top-level block past the drawn part; null leaves the block to the editor's own drawing. */
function boxFactory(
  block: ProseMirrorNode,
  view: EditorView,
  getPos: () => number | undefined,
  decorations: readonly Decoration[],
): NodeView | null {
  const boxFrom = drawingKey.getState(view.state)?.boxFrom ?? null;
  if (boxFrom === null || block.isLeaf || isRedrawn(decorations)) return null;
  const { doc, selection } = view.state;
  const index = topLevelIndex(doc, block);
  if (index === undefined || index < boxFrom) return null;
  const pos = getPos();
  if (pos === undefined || (selection.from <= pos + block.nodeSize && selection.to >= pos)) return null;
  return new Box(block, view, getPos);
}

/** Asks the view to draw the given number of boxes (the first it made), or all of them. */
function redrawBoxes(view: EditorView, count = Infinity): void {
  const waiting = [...boxes(view)];
  const positions = waiting.slice(0, count).flatMap((box) => box.getPos() ?? []);
  const request: RedrawRequest = { positions, last: waiting.length <= count };
  view.dispatch(view.state.tr.setMeta(drawingKey, request).setMeta('addToHistory', false));
}

export const deferredBlocks = Extension.create({
  name: 'deferredBlocks',

  addProseMirrorPlugins() {
    const blockTypes = Object.values(this.editor.schema.nodes).filter((type) => type.isBlock);
    // The view draws a block itself when a factory answers null (its types
    // ask for a node view every time).
    const nodeViews = Object.fromEntries(blockTypes.map((type) => [type.name, boxFactory as NodeViewConstructor]));
    return [
      new Plugin<Drawing>({
        key: drawingKey,
        state: {
          init: () => drawnWhole,
          apply: (tr, drawing, before, after) => nextDrawing(tr, drawing, before, after),
        },
        props: {
          nodeViews,
          decorations: (state) => drawingKey.getState(state)?.redraw,
          handleDOMEvents: {
            mousedown(view, event) {
              const target = event.target as Element | null;
              if (!target?.closest?.(boxTagName)) return false;
              event.preventDefault();
              redrawBoxes(view);
              const hit = view.posAtCoords({ left: event.clientX, top: event.clientY });
              const at = hit ? view.state.doc.resolve(hit.pos) : view.state.selection.$head;
              view.dispatch(view.state.tr.setSelection(TextSelection.near(at)));
              view.focus();
              return true;
            },
          },
        },
        appendTransaction(transactions, before, after) {
          // A whole box selected (by the browser's selection landing on it)
          // becomes a caret inside its block.
          const { selection } = after;
          const boxFrom = drawingKey.getState(before)?.boxFrom ?? null;
          if (boxFrom === null || !(selection instanceof NodeSelection) || selection.$from.depth > 0) return null;
          if (transactions.some((tr) => tr.docChanged) || selection.$from.index(0) < boxFrom || selection.node.isLeaf) return null;
          return after.tr.setSelection(TextSelection.near(after.doc.resolve(selection.from + 1)));
        },
        view(view) {
          let timer: ReturnType<typeof setTimeout> | undefined;
          const schedule = () => {
            if (timer !== undefined || isDrawnWhole(view)) return;
            timer = setTimeout(() => {
              timer = undefined;
              fillBoxes(view);
              redrawBoxes(view, sliceBlocks);
            }, 0);
          };
          schedule();
          return { update: schedule, destroy: () => clearTimeout(timer) };
        },
      }),
    ];
  },
});
