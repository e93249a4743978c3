// ">> " at the start of a block turns the block into a toggle: the block
// (with any text after the caret) becomes the toggle's content, the summary
// starts empty and takes the caret. Leading blanks are allowed; after other
// text the characters stay text.
import { Extension, InputRule } from '@tiptap/core';

const detailsShortcutPattern = /^\s*>>\s$/;

export const markdownShortcuts = Extension.create({
  name: 'markdownShortcuts',

  addInputRules() {
    return [
      new InputRule({
        find: detailsShortcutPattern,
        handler: ({ range, chain }) => {
          chain().deleteRange(range).setDetails().run();
        },
      }),
    ];
  },
});
