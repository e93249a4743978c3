// Checklist items, nested, with the id of the task an item is linked to. The
// id is not carried over when an item is split (Enter): the new item is a
// plain item, so a split never links a second item to the task or reopens it.
import { TaskItem } from '@tiptap/extension-list';

export const taskItemNode = TaskItem.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      taskId: {
        default: null,
        keepOnSplit: false,
        parseHTML: (element: HTMLElement) => element.getAttribute('data-task-id'),
        renderHTML: (attrs: Record<string, unknown>) =>
          typeof attrs.taskId === 'string' ? { 'data-task-id': attrs.taskId } : {},
      },
    };
  },
  // The checklist's own drawing of an item leaves out its type; the
  // stylesheet finds items by it.
}).configure({ nested: true, HTMLAttributes: { 'data-type': 'taskItem' } });
