// The note editor's extensions, in the order that decides which one sees a
// key or an input first. Every window and device builds the same list: the
// shared document stores the node, attribute and mark names of this schema.
//
// The editor keeps no body of its own. The collaboration extension binds it
// to the XML fragment "default" of the note's shared document: every edit goes
// into the document, and every change of the document (other windows and
// devices, undo and redo) comes back through the binding. Undo and redo are
// the binding's and hold only this editor's own changes (their keys are
// history-keys.ts's); the starter kit's history is off, as it cannot share a
// document.
//
// A list binds one editor to one document: build a new list per editor.
import type { AnyExtension } from '@tiptap/core';
import Collaboration from '@tiptap/extension-collaboration';
import { DetailsSummary } from '@tiptap/extension-details';
import { TaskList } from '@tiptap/extension-list';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import StarterKit from '@tiptap/starter-kit';
import { yUndoPluginKey } from '@tiptap/y-tiptap';
import type * as Y from 'yjs';
import { blockSync, undoSelectionFromCaretBlock } from './block-sync';
import { checklistToTask } from './checklist';
import { chunkedOpen } from './chunked-open';
import { noteFragmentName } from './conversions';
import { farBlocks } from './far-blocks';
import type { HooksSource } from './hooks';
import { noteLink } from './link-finder';
import { isAllowedLink } from './links';
import { longText } from './long-text';
import { mentionNode } from './mention';
import { mentionSuggest } from './mention-suggest';
import { historyKeys } from './history-keys';
import { noteEnds } from './note-ends';
import { pasteSanitize } from './paste';
import { slashMenu } from './slash-menu';
import { NoteTableView } from './table-view';
import { taskItemNode } from './task-item';
import { noteDetails, noteDetailsContent } from './toggles';
import { typedText } from './typed-text';
import { markdownShortcuts } from './toggle-shortcut';
import { createContentWatch, unknownContentGuard, type ContentWatch } from './unknown-content';

const explicitScheme = /^[a-z][a-z0-9+.-]*:/i;

const noteLinkOptions = {
  openOnClick: false,
  autolink: true,
  isAllowedUri: (url: string) => isAllowedLink(url),
  // A web address with an explicit scheme found in typed or pasted text is
  // linked only when the scheme is allowed (the link extension's own finder
  // also knows "ftp:" and others).
  shouldAutoLink: (url: string) => !explicitScheme.test(url) || isAllowedLink(url),
} as const;

/** The binding's report of content the schema cannot show. */
function noteSyncOptions(watch: ContentWatch) {
  return { onInvalidContent: () => watch.markUnknown() };
}

/** The schema: everything that decides what a note body can hold. */
export function noteSchemaExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({ undoRedo: false, heading: { levels: [1, 2, 3] }, link: false }),
    noteLink.configure(noteLinkOptions),
    TaskList,
    taskItemNode,
    Table.configure({ resizable: false, View: NoteTableView }),
    TableRow,
    TableHeader,
    TableCell,
    noteDetails,
    DetailsSummary,
    noteDetailsContent,
    mentionNode,
  ];
}

/** The collaboration extension, its undo taking the selection from the caret's block (see block-sync). */
const noteCollaboration = Collaboration.extend({
  addProseMirrorPlugins() {
    const plugins = this.parent?.() ?? [];
    for (const plugin of plugins) if (plugin.spec.key === yUndoPluginKey) undoSelectionFromCaretBlock(plugin);
    return plugins;
  },
});

export function noteExtensions(options: { doc: Y.Doc; hooks: HooksSource }): AnyExtension[] {
  const { doc, hooks } = options;
  const watch = createContentWatch(hooks);
  return [
    ...noteSchemaExtensions(),
    chunkedOpen,
    noteCollaboration.configure({ document: doc, field: noteFragmentName, ySyncOptions: noteSyncOptions(watch) }),
    historyKeys,
    blockSync,
    slashMenu,
    markdownShortcuts,
    mentionSuggest.configure({ hooks }),
    checklistToTask.configure({ hooks }),
    pasteSanitize,
    unknownContentGuard.configure({ fragment: doc.getXmlFragment(noteFragmentName), watch }),
    typedText,
    longText,
    farBlocks,
    noteEnds,
  ];
}
