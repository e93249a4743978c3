// The "/" menu: thirteen block commands, filtered by the text typed after the
// slash. Choosing one removes the slash and its query and applies the command
// in the same transaction; a command that cannot apply at the caret leaves
// only the removal.
import { Extension, type ChainedCommands } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import Suggestion from '@tiptap/suggestion';
import { boundedSuggestionMatch } from './suggestion-match';
import { suggestionPopup } from './suggestion-popup';

interface SlashItem {
  id: string;
  label: string;
  hint: string;
  keywords: readonly string[];
  run(chain: ChainedCommands): ChainedCommands;
}

const slashItems: readonly SlashItem[] = [
  { id: 'paragraph', label: 'Text', hint: 'Plain paragraph', keywords: ['paragraph', 'text', 'p'], run: (c) => c.setParagraph() },
  { id: 'heading-1', label: 'Heading 1', hint: '#', keywords: ['h1', 'heading', 'title'], run: (c) => c.setHeading({ level: 1 }) },
  { id: 'heading-2', label: 'Heading 2', hint: '##', keywords: ['h2', 'heading'], run: (c) => c.setHeading({ level: 2 }) },
  { id: 'heading-3', label: 'Heading 3', hint: '###', keywords: ['h3', 'heading'], run: (c) => c.setHeading({ level: 3 }) },
  { id: 'bullet-list', label: 'Bulleted list', hint: '-', keywords: ['bullet', 'list', 'ul'], run: (c) => c.toggleBulletList() },
  {
    id: 'ordered-list',
    label: 'Numbered list',
    hint: '1.',
    keywords: ['number', 'ordered', 'list', 'ol'],
    run: (c) => c.toggleOrderedList(),
  },
  { id: 'checklist', label: 'Checklist', hint: '[ ]', keywords: ['todo', 'task', 'check', 'checklist'], run: (c) => c.toggleTaskList() },
  { id: 'quote', label: 'Quote', hint: '>', keywords: ['quote', 'blockquote'], run: (c) => c.toggleBlockquote() },
  { id: 'code', label: 'Code block', hint: '```', keywords: ['code', 'pre'], run: (c) => c.toggleCodeBlock() },
  { id: 'divider', label: 'Divider', hint: '---', keywords: ['divider', 'hr', 'rule', 'line'], run: (c) => c.setHorizontalRule() },
  {
    id: 'table',
    label: 'Table',
    hint: '3 x 3',
    keywords: ['table', 'grid'],
    run: (c) => c.insertTable({ rows: 3, cols: 3, withHeaderRow: true }),
  },
  { id: 'toggle', label: 'Toggle', hint: '>>', keywords: ['toggle', 'details', 'collapse'], run: (c) => c.setDetails() },
  {
    id: 'convert-task',
    label: 'Convert item to task',
    hint: 'Checklist item',
    keywords: ['task', 'convert', 'todo'],
    run: (c) => c.convertChecklistItemToTask(),
  },
];

/** The items whose label contains the query or one of whose keywords starts with it, in table order. */
export function filterSlashItems(query: string): SlashItem[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') return [...slashItems];
  return slashItems.filter(
    (item) => item.label.toLowerCase().includes(wanted) || item.keywords.some((keyword) => keyword.startsWith(wanted)),
  );
}

export const slashMenu = Extension.create({
  name: 'slashMenu',

  addProseMirrorPlugins() {
    return [
      Suggestion<SlashItem, SlashItem>({
        editor: this.editor,
        pluginKey: new PluginKey('slashMenu'),
        char: '/',
        findSuggestionMatch: boundedSuggestionMatch,
        items: ({ query }) => filterSlashItems(query),
        command: ({ editor, range, props: item }) => {
          item.run(editor.chain().focus().deleteRange(range)).run();
        },
        render: suggestionPopup<SlashItem>({ label: 'Insert', describe: (item) => ({ label: item.label, hint: item.hint }) }),
      }),
    ];
  },
});
