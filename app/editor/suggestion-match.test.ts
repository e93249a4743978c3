// @vitest-environment jsdom
import { findSuggestionMatch } from '@tiptap/suggestion';
import { afterEach, describe, expect, it } from 'vitest';
import { boundedSuggestionMatch } from './suggestion-match';
import { createTestEditor } from './testing/editor';
import { noteDoc, p, text } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

const long = 'some words of a long paragraph '.repeat(100);

describe('boundedSuggestionMatch', () => {
  // The caret stands after `body`; `after` follows it in the same text.
  const cases: [string, string, string, boolean, string?][] = [
    ['a query right after a blank, short text', '@', 'see @pla', true],
    ['a query right after a blank, long text', '@', `${long}see @pla`, true],
    ['a query inside a word', '@', `${long}mail@pla`, false],
    ['a query already ended by a blank', '@', `${long}@plans and more`, false],
    ['a slash command', '/', `${long}/head`, true],
    ['one word longer than the window', '@', `x${'y'.repeat(2000)}@pla`, false],
    ['a query in the middle of a long text', '@', `${long}see @pla`, true, ` and more ${long}`],
    ['no query before the caret, one after it', '@', long, false, `see @pla`],
  ];
  it.each(cases)('%s', (_name, char, body, matches, after = '') => {
    const { editor } = createTestEditor({ doc: noteDoc(p(text(body + after))) });
    const config = {
      char,
      allowSpaces: false,
      allowToIncludeChar: false,
      allowedPrefixes: [' '],
      startOfLine: false,
      $position: editor.state.doc.resolve(1 + body.length),
    };
    const found = boundedSuggestionMatch(config);
    expect(found).toEqual(findSuggestionMatch(config));
    expect(found !== null).toBe(matches);
  });
});
