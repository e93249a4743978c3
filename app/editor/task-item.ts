// Checklist items, nested, with the id of the task an item is linked to. The
// id is not carried over when an item is split (Enter): the new item is a
// plain item, so a split never links a second item to the task or reopens it.
//
// An item is drawn as the checklist extension draws it (a list item holding a
// label with the checkbox and the checkbox's spoken name, then the content),
// except that the spoken name is hidden by the stylesheet rather than by a
// style attribute per item: a long note draws every item at its open, and a
// style attribute is parsed again for each one.
// The label keeps that text of its own: holding the checkbox alone, the
// desktop's web view lost the first words typed into a new item.
import { getRenderedAttributes, type NodeViewRendererProps } from '@tiptap/core';
import { TaskItem } from '@tiptap/extension-list';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';

const checkboxName = (node: ProseMirrorNode): string => `Task item checkbox for ${node.textContent || 'empty task item'}`;

export const taskItemNode = TaskItem.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      taskId: {
        default: null,
        keepOnSplit: false,
        parseHTML: (element: HTMLElement) => element.getAttribute('data-task-id'),
        renderHTML: (attrs: Record<string, unknown>) => (typeof attrs.taskId === 'string' ? { 'data-task-id': attrs.taskId } : {}),
      },
    };
  },

  addNodeView() {
    return ({ node, HTMLAttributes, getPos, editor }: NodeViewRendererProps) => {
      const item = document.createElement('li');
      const label = document.createElement('label');
      const checkbox = document.createElement('input');
      const name = document.createElement('span');
      const content = document.createElement('div');
      label.contentEditable = 'false';
      checkbox.type = 'checkbox';
      label.append(checkbox, name);
      item.append(label, content);

      let shown = new Set<string>();
      const show = (current: ProseMirrorNode, attributes: Record<string, unknown>) => {
        const next = { ...this.options.HTMLAttributes, ...attributes } as Record<string, unknown>;
        for (const key of shown) if (next[key] == null) item.removeAttribute(key);
        shown = new Set();
        for (const [key, value] of Object.entries(next)) {
          if (value == null) continue;
          item.setAttribute(key, String(value));
          shown.add(key);
        }
        item.dataset.checked = String(current.attrs.checked);
        checkbox.checked = current.attrs.checked === true;
        const spoken = checkboxName(current);
        checkbox.setAttribute('aria-label', spoken);
        name.textContent = spoken;
      };
      show(node, HTMLAttributes);

      checkbox.addEventListener('mousedown', (event) => event.preventDefault());
      checkbox.addEventListener('change', () => {
        const checked = checkbox.checked;
        if (!editor.isEditable || typeof getPos !== 'function') {
          checkbox.checked = !checked;
          return;
        }
        editor
          .chain()
          .focus(undefined, { scrollIntoView: false })
          .command(({ tr }) => {
            const position = getPos();
            const current = typeof position === 'number' ? tr.doc.nodeAt(position) : null;
            if (!current || position === undefined) return false;
            tr.setNodeMarkup(position, undefined, { ...current.attrs, checked });
            return true;
          })
          .run();
      });

      return {
        dom: item,
        contentDOM: content,
        update: (updated: ProseMirrorNode) => {
          if (updated.type !== this.type) return false;
          show(updated, getRenderedAttributes(updated, editor.extensionManager.attributes));
          return true;
        },
      };
    };
  },
  // The checklist's own drawing of an item leaves out its type; the
  // stylesheet finds items by it.
}).configure({ nested: true, HTMLAttributes: { 'data-type': 'taskItem' } });
