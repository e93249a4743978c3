// Where a menu that opens on a typed character ("@", "/") finds its query.
// The suggestion plugin looks for the character in the text before the caret
// at every transaction, and its own reading takes the whole text node the
// caret stands in: in a long paragraph every keystroke would scan up to a
// megabyte, twice (one menu each). A query holds no blanks, so only the text
// after the last blank can hold it: this reading gives the plugin at most a
// bounded window before the caret, cut at a blank so that the character
// before a match is still seen, and none when a single word fills the window.
import type { ResolvedPos } from '@tiptap/pm/model';
import { findSuggestionMatch, type SuggestionMatch, type Trigger } from '@tiptap/suggestion';

/** The longest text before the caret read for a query. */
const queryWindow = 500;

export function boundedSuggestionMatch(config: Trigger): SuggestionMatch {
  const before = config.$position.nodeBefore;
  const text = before?.isText ? (before.text ?? '') : '';
  if (config.allowSpaces || text.length <= queryWindow) return findSuggestionMatch(config);
  const tail = text.slice(text.length - queryWindow);
  const blank = tail.search(/\s/);
  if (blank < 0) return null;
  const window = tail.slice(blank);
  const $position = { pos: config.$position.pos, nodeBefore: { isText: true, text: window } } as unknown as ResolvedPos;
  return findSuggestionMatch({ ...config, $position });
}
