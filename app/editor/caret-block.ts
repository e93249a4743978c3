// In a long note, the block holding the caret is laid out on its own.
//
// A key changes the text of one block, but the browser lays out the block's
// parent again to learn whether the block's height changed, and with it
// every one of the note's thousands of blocks. A block whose size is fixed
// from outside and whose layout is contained (`contain: size layout` at the
// height it was measured at) is laid out alone: a key in it no longer lays
// out the note. Its height is measured again, with the containment taken
// off, whenever its lines may have changed: the editor compares the height
// of its text's lines (cheap to read, as only the block is laid out) with
// that at the last measure, after each change of the block, and when the
// note's width changes (the window resized, or the page's columns).
//
// Only blocks of running text (paragraphs, headings and code), whose own
// margins are all that surrounds their lines: a quote's or list's inner
// margins would no longer fall together with its own once its layout is
// contained, and the block would move.
//
// The style is set on the drawn element only, with the view's watch on its
// elements paused, like the far blocks' marks; a block the view draws again
// is measured again.
import type { EditorView } from '@tiptap/pm/view';

/** The style properties the containment sets on the caret's block. */
const properties = ['contain', 'box-sizing', 'height'] as const;

/** Whether the caret's block is contained: true unless the page turned it off (for comparing in the benchmark). */
function enabled(): boolean {
  return (globalThis as { quilloryCaretBlock?: boolean }).quilloryCaretBlock !== false;
}

/** The height of the lines of text in `element`, as laid out now. */
function linesHeight(element: HTMLElement): number {
  const range = document.createRange();
  range.selectNodeContents(element);
  return range.getBoundingClientRect().height;
}

/** The view's watch on its own elements, paused while the style changes. */
function withoutWatch(view: EditorView, change: () => void): void {
  const observer = (view as unknown as { domObserver?: { stopped?: (run: () => void) => void } }).domObserver;
  if (observer?.stopped) observer.stopped(change);
  else change();
}

/** The element of the top-level block of running text that holds the selection's head, if any. */
function caretBlockElement(view: EditorView): HTMLElement | null {
  const { $head } = view.state.selection;
  if ($head.depth < 1 || !$head.node(1).isTextblock) return null;
  const dom = view.nodeDOM($head.before(1));
  return dom instanceof HTMLElement ? dom : null;
}

export class CaretBlock {
  /** The element contained now, and the height of its lines when measured. */
  private element: HTMLElement | null = null;
  private lines = 0;

  /** The note's width when last seen: when it changes, the block's lines are wrapped anew. */
  private width = 0;
  private readonly widthWatch: ResizeObserver | undefined;

  constructor(private readonly view: EditorView) {
    if (typeof ResizeObserver === 'undefined') return;
    this.widthWatch = new ResizeObserver((entries) => {
      const width = entries[entries.length - 1]?.contentRect.width ?? 0;
      if (width === this.width) return;
      this.width = width;
      this.remeasure();
    });
    this.widthWatch.observe(view.dom);
  }

  /** After each change of the editor's state; `long`: whether the note is long enough to contain the caret's block. */
  update(long: boolean): void {
    const view = this.view;
    const element = enabled() && long ? caretBlockElement(view) : null;
    if (element !== this.element) {
      this.release();
      if (element) this.hold(element);
    } else if (element && linesHeight(element) !== this.lines) {
      this.hold(element);
    }
  }

  /** Measures the contained block again. */
  private remeasure(): void {
    if (this.element) this.hold(this.element);
  }

  /** Contains `element` at the height it has without containment. */
  private hold(element: HTMLElement): void {
    withoutWatch(this.view, () => {
      for (const property of properties) element.style.removeProperty(property);
      if (element.getAttribute('style') === '') element.removeAttribute('style');
      const height = element.getBoundingClientRect().height;
      this.lines = linesHeight(element);
      element.style.setProperty('contain', 'size layout');
      element.style.setProperty('box-sizing', 'border-box');
      element.style.setProperty('height', `${height}px`);
    });
    this.element = element;
  }

  destroy(): void {
    this.widthWatch?.disconnect();
    this.release();
  }

  /** Takes the containment off the block that had the caret. */
  private release(): void {
    const element = this.element;
    if (!element) return;
    this.element = null;
    withoutWatch(this.view, () => {
      for (const property of properties) element.style.removeProperty(property);
      if (element.getAttribute('style') === '') element.removeAttribute('style');
    });
  }
}
