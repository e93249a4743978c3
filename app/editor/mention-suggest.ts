// The "@" menu: notes, tasks and events whose title holds the query (the note
// page searches the database). Choosing one puts a mention of it and a space
// in place of "@" and the query, then tells the page, which records a link
// from the note to the target.
import { Extension } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import Suggestion from '@tiptap/suggestion';
import type { EditorHooks, HooksSource, MentionTarget } from './hooks';
import { boundedSuggestionMatch } from './suggestion-match';
import { suggestionPopup } from './suggestion-popup';

function needsHooks(): EditorHooks {
  throw new Error('mention suggestion needs hooks');
}

export const mentionSuggest = Extension.create<{ hooks: HooksSource }>({
  name: 'mentionSuggest',

  addOptions() {
    return { hooks: needsHooks };
  },

  addProseMirrorPlugins() {
    const hooks = () => this.options.hooks();
    return [
      Suggestion<MentionTarget, MentionTarget>({
        editor: this.editor,
        pluginKey: new PluginKey('mentionSuggest'),
        char: '@',
        findSuggestionMatch: boundedSuggestionMatch,
        items: ({ query }) => hooks().searchMentions(query),
        command: ({ editor, range, props: target }) => {
          const current = hooks();
          editor
            .chain()
            .focus()
            .deleteRange(range)
            .insertContent([
              { type: 'mention', attrs: { entityType: target.type, entityId: target.id, label: target.label } },
              { type: 'text', text: ' ' },
            ])
            .run();
          current.mentioned(target);
        },
        render: suggestionPopup<MentionTarget>({ label: 'Link to', describe: (target) => ({ label: target.label, hint: target.type }) }),
      }),
    ];
  },
});
