// The link mark, with its finder of typed web addresses run only when the
// typing could complete one.
//
// The finder (the link extension's autolink) links an address once the text
// typed after it is whitespace, or when a change spans blocks (Enter). To
// learn that, at every change it compares the whole note with the one before,
// replays the change on a copy of the note, and reads the changed text by
// walking the note's blocks from its start: in a note of thousands of blocks
// that is work over the whole note at every keystroke, for a keystroke that
// can never make a link. So a change that only types characters other than
// whitespace, or deletes, inside one block of text is not shown to it: for
// such a change it finds no text ending in whitespace and leaves the note as
// it is. Whitespace here is every character the finder counts as whitespace,
// and more (`\s`): whatever it could act on still reaches it.
import Link from '@tiptap/extension-link';
import { Plugin, type Transaction } from '@tiptap/pm/state';
import { ReplaceStep } from '@tiptap/pm/transform';

/** Whether typing skips the finder: true unless the page turned it off (for comparing in the benchmark). */
function skipsTyping(): boolean {
  return (globalThis as { quilloryLinkFinderEveryKey?: boolean }).quilloryLinkFinderEveryKey !== true;
}

// Control characters count as whitespace to the finder.
// eslint-disable-next-line no-control-regex
const whitespace = /[\s\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/;

/** Whether every change in `transactions` types text without whitespace, or deletes, within a single block of text. */
export function typesWithinBlock(transactions: readonly Transaction[]): boolean {
  return transactions.every((tr) =>
    tr.steps.every((step, index) => {
      if (!(step instanceof ReplaceStep)) return false;
      const { slice } = step;
      if (slice.openStart !== 0 || slice.openEnd !== 0) return false;
      for (let i = 0; i < slice.content.childCount; i += 1) {
        const node = slice.content.child(i);
        if (!node.isText || whitespace.test(node.text ?? ' ')) return false;
      }
      const doc = tr.docs[index]!;
      const $from = doc.resolve(step.from);
      return $from.parent.isTextblock && (step.from === step.to || $from.sameParent(doc.resolve(step.to)));
    }),
  );
}

/** `plugin` with its appended changes skipped for changes that only type or delete within one block. */
function skippingTyping(plugin: Plugin): Plugin {
  const find = plugin.spec.appendTransaction;
  if (!find) return plugin;
  return new Plugin({
    ...plugin.spec,
    appendTransaction: (transactions, oldState, newState) =>
      skipsTyping() && typesWithinBlock(transactions) ? undefined : find.call(plugin, transactions, oldState, newState),
  });
}

export const noteLink = Link.extend({
  addProseMirrorPlugins() {
    const plugins = this.parent?.() ?? [];
    return plugins.map((plugin) => ((plugin as unknown as { key: string }).key.startsWith('autolink$') ? skippingTyping(plugin) : plugin));
  },
});
