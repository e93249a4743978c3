// The small list the slash menu and the mention menu draw under their
// trigger text: a fixed `div.note-suggest` (a named listbox) in the page's
// main landmark, one button per item with its label and a hint, "No results" when the
// list is empty. The first item is active whenever the list opens or the
// query changes; arrows move the active item round; Enter and Tab choose it;
// a mouse-down chooses an item without taking the focus from the editor.
// With an empty list no key is handled, so Enter still splits the paragraph.
import type { SuggestionKeyDownProps, SuggestionProps } from '@tiptap/suggestion';

interface SuggestionDescription {
  label: string;
  hint: string;
}

interface SuggestionRenderer<I> {
  onStart(props: SuggestionProps<I, I>): void;
  onUpdate(props: SuggestionProps<I, I>): void;
  onKeyDown(props: SuggestionKeyDownProps): boolean;
  onExit(): void;
}

export function suggestionPopup<I>(options: {
  /** The list's accessible name. */
  label: string;
  describe: (item: I) => SuggestionDescription;
}): () => SuggestionRenderer<I> {
  return () => {
    let element: HTMLDivElement | undefined;
    let props: SuggestionProps<I, I> | undefined;
    let active = 0;

    const choose = (item: I) => props?.command(item);

    const draw = () => {
      if (!element || !props) return;
      const items = props.items;
      element.replaceChildren();
      if (items.length === 0) {
        const empty = document.createElement('div');
        empty.className = 'note-suggest-empty';
        empty.textContent = 'No results';
        element.append(empty);
      }
      items.forEach((item, index) => {
        const { label, hint } = options.describe(item);
        const button = document.createElement('button');
        button.type = 'button';
        button.className = index === active ? 'note-suggest-item is-active' : 'note-suggest-item';
        button.setAttribute('role', 'option');
        button.setAttribute('aria-selected', String(index === active));
        const labelSpan = document.createElement('span');
        labelSpan.textContent = label;
        const hintSpan = document.createElement('span');
        hintSpan.className = 'note-suggest-hint';
        hintSpan.textContent = hint;
        button.append(labelSpan, hintSpan);
        button.addEventListener('mousedown', (event) => {
          event.preventDefault();
          choose(item);
        });
        element!.append(button);
      });
      const rect = props.clientRect?.();
      if (rect) {
        element.style.left = `${rect.left}px`;
        element.style.top = `${rect.bottom + 4}px`;
      }
    };

    const show = (next: SuggestionProps<I, I>) => {
      props = next;
      active = Math.max(0, Math.min(active, next.items.length - 1));
      draw();
    };

    return {
      onStart(next) {
        element = document.createElement('div');
        element.className = 'note-suggest';
        element.setAttribute('role', 'listbox');
        element.setAttribute('aria-label', options.label);
        // Inside the page's landmark with the editor, so assistive technology finds it with the text it belongs to.
        (next.editor.view.dom.closest('main, [role="main"]') ?? document.body).append(element);
        active = 0;
        show(next);
      },
      onUpdate(next) {
        active = 0;
        show(next);
      },
      onKeyDown({ event }) {
        const count = props?.items.length ?? 0;
        if (count === 0) return false;
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
          const step = event.key === 'ArrowDown' ? 1 : -1;
          active = (active + step + count) % count;
          draw();
          return true;
        }
        if (event.key === 'Enter' || event.key === 'Tab') {
          const item = props?.items[active];
          if (item !== undefined) choose(item);
          return true;
        }
        return false;
      },
      onExit() {
        element?.remove();
        element = undefined;
        props = undefined;
      },
    };
  };
}
