// Where a menu that opens on a typed character ("@", "/") finds its query.
// The suggestion plugin looks for the character in the text before the caret
// at every transaction, and its own reading takes the whole text node the
// caret stands in: in a long paragraph every keystroke would scan up to a
// megabyte, twice (one menu each). A query holds no blanks, so only the text
// after the last blank can hold it: this reading gives the plugin at most a
// bounded window before the caret, cut at a blank so that the character
// before a match is still seen, and none when a single word fills the window.
// The text node is looked up, not taken as the text before the caret: the
// editor copies the text it cuts, so taking the text before the caret in a
// paragraph of a megabyte copied half of it at every keystroke.
import type { ResolvedPos } from '@tiptap/pm/model';
import { findSuggestionMatch, type SuggestionMatch, type Trigger } from '@tiptap/suggestion';

/** The longest text before the caret read for a query. */
const queryWindow = 500;

export function boundedSuggestionMatch(config: Trigger): SuggestionMatch {
  const $position = config.$position;
  const { node: before, offset } = $position.parent.childBefore($position.parentOffset);
  // How much of the text node stands before the caret.
  const length = before?.isText ? $position.parentOffset - offset : 0;
  if (config.allowSpaces || length <= queryWindow) return findSuggestionMatch(config);
  const tail = before!.text!.slice(length - queryWindow, length);
  const blank = tail.search(/\s/);
  if (blank < 0) return null;
  const window = tail.slice(blank);
  const windowed = { pos: $position.pos, nodeBefore: { isText: true, text: window } } as unknown as ResolvedPos;
  return findSuggestionMatch({ ...config, $position: windowed });
}
