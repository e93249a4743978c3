// A note's toggles, drawn by the details extensions with two things more:
// - the toggle's button says whether it is open (`aria-expanded`), beside
//   its label;
// - closed content is `hidden="until-found"`, not simply hidden: find in
//   page searches it, and a match there opens the toggle (`beforematch`)
//   before the browser scrolls to it. Where the browser does not know the
//   value, it hides the content as before.
// The open state stays the view's own, as the extensions keep it: it is not
// stored in the note.
import { Details, DetailsContent } from '@tiptap/extension-details';
import type { NodeViewRenderer } from '@tiptap/core';

const openClass = 'is-open';

function showButton(button: HTMLElement, isOpen: boolean): void {
  button.setAttribute('aria-label', isOpen ? 'Collapse details content' : 'Expand details content');
  button.setAttribute('aria-expanded', String(isOpen));
}

/** The closed content's `hidden` value. */
function hideUntilFound(content: HTMLElement): void {
  if (content.hasAttribute('hidden')) content.setAttribute('hidden', 'until-found');
}

export const noteDetails = Details.extend({
  addOptions() {
    return {
      ...this.parent!(),
      persist: false,
      renderToggleButton: ({ element, isOpen }: { element: HTMLElement; isOpen: boolean }) => showButton(element, isOpen),
    };
  },

  addNodeView() {
    const draw = this.parent!() as NodeViewRenderer;
    return (props) => {
      const view = draw(props);
      const dom = view.dom as HTMLElement;
      dom.addEventListener('beforematch', (event) => {
        // Only the toggle whose own content holds the match (a closed toggle
        // inside a closed one gets its own event; so does the toggle itself
        // when it is far from the screen in a long note).
        const content = event.target as Element;
        if (!content.matches('[data-type="detailsContent"]') || content.closest('[data-type="details"]') !== dom) return;
        if (dom.classList.contains(openClass)) return;
        dom.classList.add(openClass);
        const button = dom.querySelector(':scope > button');
        if (button instanceof HTMLElement) showButton(button, true);
        // The content shows itself at this event, as at a click on the button.
        content.dispatchEvent(new Event('toggleDetailsContent'));
      });
      return view;
    };
  },
});

export const noteDetailsContent = DetailsContent.extend({
  addNodeView() {
    const draw = this.parent!() as NodeViewRenderer;
    return (props) => {
      const view = draw(props);
      const dom = view.dom as HTMLElement;
      hideUntilFound(dom);
      // After the extension's own listener, which hides or shows it.
      dom.addEventListener('toggleDetailsContent', () => hideUntilFound(dom));
      return view;
    };
  },
});
