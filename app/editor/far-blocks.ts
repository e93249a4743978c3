// In a long note, the blocks far from the screen are left undrawn.
//
// A browser that lays out, paints and hit-tests thousands of blocks pays for
// each of them at every keystroke anywhere in the note; letting it skip the
// ones off screen by itself (content-visibility: auto) costs a visibility
// pass over every block at every frame, which in a note of 5,000 blocks was
// about a third of a keystroke's time. So the editor decides which blocks
// are drawn, when the view scrolls or the window is resized, not the browser
// at each frame: the blocks within `reach` window heights of the screen and
// the blocks holding the selection are drawn, and the running text of every
// other block is marked `hidden="until-found"`. The browser neither lays out
// nor paints such a block's content and keeps its box as tall as when it was
// last drawn (or a line, before it ever was: see the stylesheet), while find
// in page still searches it: a match there fires `beforematch`, at which the
// blocks around the match are drawn before the browser scrolls to it.
//
// Every block stays a real node of the document; the marks are attributes
// of the drawn elements only, so the document, the selection, copy and the
// shared note are untouched. They are not the view's decorations: the view
// compares each block's decorations with every decoration of the note at
// each keystroke, which with thousands of marks cost more than it saved. So
// the marks are set on the elements directly, with the view's watch on its
// elements paused (it would take a changed attribute for an edit and draw
// the block again); a block the view draws again is drawn whole until the
// next measure. The mark goes on the block's own element, whatever the
// block (a heading, a checklist or a toggle too): each undrawn element is a
// piece of the page the browser keeps apart and passes over at every frame
// (its compositing inputs, pre-paint, the hover hit test, the commit), so
// one mark a block, on every far block, keeps that work to the blocks near
// the screen. A far block's content leaves the accessibility tree with it.
// Notes of fewer than `skipFrom` blocks are drawn whole, so ordinary notes
// are whole for screen readers: just below that length a keystroke costs
// under twice what it costs in a short note (the editor's browser benchmark
// prints it).
//
// Only where the browser knows `hidden="until-found"`; elsewhere (the
// desktop window's web view) a long note's paragraphs, quotes and code are
// left to the browser's own skipping (the stylesheet, on the `note-long`
// class this extension sets on the editor).
import { Extension } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { isDesktopShell } from '../platform/shell';
import { CaretBlock } from './caret-block';

/** Notes of at least this many blocks leave blocks far from the screen undrawn. */
export const skipFrom = 500;
/** Blocks within this many window heights above and below the screen are drawn. */
export const reach = 1;
/** When the blocks to draw leave those drawn, the blocks within this many window heights are drawn. */
const drawnReach = 2;
/** Blocks drawn either side of the selection, or of a find match, before the page is measured. */
const firstDrawn = 60;

export const longNoteClass = 'note-long';
const farValue = 'until-found';

/** Top-level block indices, from `from` up to and not including `to`. */
export interface BlockRange {
  from: number;
  to: number;
}

/** Whether this browser searches `hidden="until-found"` content in find in page. */
export function canSkipFarBlocks(): boolean {
  return typeof HTMLElement !== 'undefined' && 'onbeforematch' in HTMLElement.prototype && !isDesktopShell();
}

export const isLongNote = (doc: ProseMirrorNode) => doc.childCount >= skipFrom;

/** The index of the top-level block at or around `pos`. */
function blockIndexAt(doc: ProseMirrorNode, pos: number): number {
  return doc.resolve(Math.min(pos, doc.content.size)).index(0);
}

/** The indices of the blocks holding the selection's ends. */
function selectedBlocks(state: EditorState): number[] {
  const { doc, selection } = state;
  return [blockIndexAt(doc, selection.anchor), blockIndexAt(doc, selection.head)];
}

/** The element that carries a block's mark while it is far from the screen: the block's own, drawn as `dom`. */
const markedElement = (dom: Node | null | undefined): HTMLElement | undefined => (dom instanceof HTMLElement ? dom : undefined);

/** The view's watch on its own elements, paused while the marks change. */
function withoutWatch(view: EditorView, change: () => void): void {
  const observer = (view as unknown as { domObserver?: { stopped?: (run: () => void) => void } }).domObserver;
  if (observer?.stopped) observer.stopped(change);
  else change();
}

/** The top-level block elements of the view, by index. */
function blockElements(view: EditorView): (Node | null)[] {
  const doc = view.state.doc;
  const children = view.dom.children;
  // The view's own elements one to a block (no widget among them), or asked for one by one.
  if (children.length === doc.childCount) return [...children];
  const elements: (Node | null)[] = [];
  doc.forEach((_node, pos) => elements.push(view.nodeDOM(pos)));
  return elements;
}

/** The blocks whose boxes come within `screens` window heights of the window. */
export function blocksNearScreen(view: EditorView, screens: number, elements = blockElements(view)): BlockRange | undefined {
  const count = elements.length;
  if (count === 0) return undefined;
  const height = window.innerHeight;
  const top = -screens * height;
  const bottom = height + screens * height;
  const rect = (index: number) => (elements[index] as Element | null)?.getBoundingClientRect?.();
  // Blocks follow each other down the page: the first one reaching below
  // `top`, and the first one starting below `bottom`.
  const firstBelow = (edge: number, side: 'top' | 'bottom') => {
    let low = 0;
    let high = count;
    while (low < high) {
      const middle = (low + high) >> 1;
      const box = rect(middle);
      if (box && box[side] > edge) high = middle;
      else low = middle + 1;
    }
    return low;
  };
  return { from: Math.max(0, firstBelow(top, 'bottom') - 1), to: Math.min(count, firstBelow(bottom, 'top') + 1) };
}

const contains = (outer: BlockRange, inner: BlockRange) => outer.from <= inner.from && inner.to <= outer.to;

/** One view's marks: which blocks are drawn, and the elements marked now. */
class FarBlocks {
  /** Undefined while the note is drawn whole. */
  drawn: BlockRange | undefined;
  readonly marked = new Set<HTMLElement>();
  private frame = 0;

  constructor(private readonly view: EditorView) {}

  /** Marks every block outside `drawn` and the selection's, and unmarks the rest. */
  apply(drawn: BlockRange | undefined): void {
    this.drawn = drawn;
    const view = this.view;
    const wanted = new Set<HTMLElement>();
    if (drawn) {
      const selected = selectedBlocks(view.state);
      const elements = blockElements(view);
      elements.forEach((dom, index) => {
        if ((index >= drawn.from && index < drawn.to) || selected.includes(index)) return;
        const element = markedElement(dom);
        if (element) wanted.add(element);
      });
    }
    withoutWatch(view, () => {
      for (const element of this.marked) {
        if (!wanted.has(element)) element.removeAttribute('hidden');
      }
      for (const element of wanted) {
        if (!this.marked.has(element)) element.setAttribute('hidden', farValue);
      }
    });
    this.marked.clear();
    for (const element of wanted) this.marked.add(element);
  }

  /** Draws the blocks near the screen when they are not all drawn yet. */
  measure(): void {
    const view = this.view;
    if (view.isDestroyed) return;
    if (!isLongNote(view.state.doc)) {
      if (this.drawn || this.marked.size > 0) this.apply(undefined);
      return;
    }
    const elements = blockElements(view);
    const near = blocksNearScreen(view, reach, elements);
    if (!near || (this.drawn && contains(this.drawn, near))) return;
    this.apply(blocksNearScreen(view, drawnReach, elements) ?? near);
  }

  /** Measures after the next frame, once the page is laid out. */
  measureLater(): void {
    if (this.frame !== 0) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.measure();
    });
  }

  /** After each change of the editor's state: the selection's blocks are drawn at once. */
  update(previous: EditorState): void {
    const { state } = this.view;
    if (!isLongNote(state.doc)) {
      if (this.drawn) this.apply(undefined);
      return;
    }
    if (!this.drawn) {
      // Newly long: the blocks around the selection, until measured.
      const head = selectedBlocks(state)[1]!;
      this.apply({ from: Math.max(0, head - firstDrawn), to: head + firstDrawn });
      this.measureLater();
      return;
    }
    // Blocks came or went: the indices drawn have moved.
    if (state.doc.childCount !== previous.doc.childCount) this.measureLater();
    if (state.selection.eq(previous.selection) && state.doc === previous.doc) return;
    // Only the selection's blocks are looked up: a key must not walk every block.
    const hidden = selectedBlocks(state).some((index) => {
      if (index >= state.doc.childCount) return false;
      const element = markedElement(this.view.nodeDOM(state.doc.resolve(0).posAtIndex(index, 0)));
      return element !== undefined && this.marked.has(element);
    });
    if (hidden) this.apply(this.drawn);
  }

  /**
   * A find-in-page match in a marked block: its blocks are drawn before the
   * browser scrolls to it. The event may come first, or only, at an element
   * inside the block (a far toggle's closed content): the browser looks for
   * the match before a scroll's measure may mark its block, and then fires
   * only at the elements that were hidden when it looked.
   */
  found(target: EventTarget | null): void {
    const element = this.blockOf(target);
    if (!element || !this.marked.has(element)) return;
    let index: number;
    try {
      index = blockIndexAt(this.view.state.doc, this.view.posAtDOM(element, 0));
    } catch {
      return;
    }
    this.apply({ from: Math.max(0, index - firstDrawn), to: index + firstDrawn });
  }

  /** The top-level block element holding `target`. */
  private blockOf(target: EventTarget | null): HTMLElement | undefined {
    let element = target instanceof HTMLElement ? target : undefined;
    while (element && element.parentElement !== this.view.dom) element = element.parentElement ?? undefined;
    return element;
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
  }
}

const farBlocksKey = new PluginKey('farBlocks');

export const farBlocks = Extension.create({
  name: 'farBlocks',

  addProseMirrorPlugins() {
    const skipping = canSkipFarBlocks();
    return [
      new Plugin({
        key: farBlocksKey,
        props: {
          attributes: (state): Record<string, string> => (isLongNote(state.doc) ? { class: longNoteClass } : {}),
        },
        view: (view) => {
          if (!skipping) return {};
          const blocks = new FarBlocks(view);
          const caret = new CaretBlock(view);
          // At a scroll the blocks are drawn in the same task, before the
          // next frame shows the place scrolled to.
          const scrolled = () => blocks.measure();
          const resized = () => blocks.measureLater();
          // Before the browser takes the mark off and scrolls to the match.
          const found = (event: Event) => blocks.found(event.target);
          document.addEventListener('scroll', scrolled, { capture: true, passive: true });
          window.addEventListener('resize', resized);
          view.dom.addEventListener('beforematch', found, true);
          blocks.update(view.state);
          caret.update(isLongNote(view.state.doc));
          return {
            update: (_view, previous) => {
              blocks.update(previous);
              if (view.state.doc !== previous.doc || !view.state.selection.eq(previous.selection)) caret.update(isLongNote(view.state.doc));
            },
            destroy: () => {
              blocks.destroy();
              caret.destroy();
              document.removeEventListener('scroll', scrolled, { capture: true });
              window.removeEventListener('resize', resized);
              view.dom.removeEventListener('beforematch', found, true);
            },
          };
        },
      }),
    ];
  },
});
