// The `mention` node: an inline atom pointing at a note, task or event, with
// the target's title at the moment of mentioning as its label (the label does
// not follow later renames). Read from and written to HTML as
//   <span data-mention class="note-mention" data-entity-type data-entity-id data-label>@label</span>
import { mergeAttributes, Node } from '@tiptap/core';
import { linkTargetTypes, type LinkTargetType } from '../data/records';

function asTargetType(value: unknown): LinkTargetType | null {
  return (linkTargetTypes as readonly unknown[]).includes(value) ? (value as LinkTargetType) : null;
}

function mentionLabel(attrs: Record<string, unknown>): string {
  return typeof attrs.label === 'string' ? attrs.label : '';
}

export const mentionNode = Node.create({
  name: 'mention',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,

  addAttributes() {
    return {
      entityType: {
        default: null,
        parseHTML: (element) => asTargetType(element.getAttribute('data-entity-type')),
        renderHTML: (attrs) => {
          const type = asTargetType(attrs.entityType);
          return type ? { 'data-entity-type': type } : {};
        },
      },
      entityId: {
        default: null,
        parseHTML: (element) => element.getAttribute('data-entity-id'),
        renderHTML: (attrs) => (typeof attrs.entityId === 'string' ? { 'data-entity-id': attrs.entityId } : {}),
      },
      label: {
        default: '',
        parseHTML: (element) => (element.hasAttribute('data-label') ? element.getAttribute('data-label') : (element.textContent ?? '')),
        renderHTML: (attrs) => ({ 'data-label': mentionLabel(attrs) }),
      },
    };
  },

  parseHTML() {
    return [{ tag: 'span[data-mention]' }];
  },

  renderHTML({ node, HTMLAttributes }) {
    return ['span', mergeAttributes({ 'data-mention': '', class: 'note-mention' }, HTMLAttributes), `@${mentionLabel(node.attrs)}`];
  },

  renderText({ node }) {
    return `@${mentionLabel(node.attrs)}`;
  },
});
