// The page on which a note is read and edited: a toolbar (own window, pin,
// trash), the title field and the rich-text editor over the note's shared
// document. It serves the notes pane ("/notes/$noteId") and the note windows.
//
// Saving the record. The title is saved 400 ms after the last keystroke (at
// once when the page goes); pin and trash at once. Every save is a patch of
// its own field, applied to the note as stored when the write runs, one save
// after another, so a late title save never undoes a pin or a trash made
// meanwhile, here or in another window, and a pin never puts back an older
// title.
//
// Before the window goes away (a note window closed, quit, an update
// installed) the host asks the page to write what it holds: the pending
// title, the body's plain-text copy and the note's document updates. The page
// answers once all of them are written.
import { offerUndoDelete } from '../rows/undo-delete';
import type { Editor } from '@tiptap/core';
import { EditorContent, useEditor } from '@tiptap/react';
import { ExternalLink, Pin, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type * as Y from 'yjs';
import { track } from '../../account/telemetry';
import { EmptyLine } from '../rows/rows';
import { linkTargetTypes, type Note } from '../../data/records';
import { openNoteWindow } from '../../platform/desktop';
import { registerFlushWriter } from '../../platform/flush';
import { navigate } from '../../platform/navigation';
import { useNoteDocument } from '../../sync/note-document';
import { useSave, type SaveApi } from '../../sync/save';
import { isDesktopShell } from '../../platform/shell';
import { IconButton } from '../../ui/icon-button';
import { showToast } from '../../ui/toast';
import { noteExtensions } from '../../editor/extensions';
import type { EditorHooks } from '../../editor/hooks';
import { searchMentionTargets } from '../../editor/mention-search';
import { useNotes } from '../../editor/note-records';
import { useBodyTextIndex } from '../../editor/body-text';
import { applyItemTick, ensureNoteLink, makeTaskForItem, useLinkedTaskChecks } from '../../editor/task-links';
import { reportBackgroundError } from '../../platform/errors';
import { useServices } from '../../sync/services';
import { whenSettled } from '../../sync/settle';

const titleSaveDelay = 400;
export const unknownContentMessage = 'This note uses content from a newer version. Editing is paused.';
const missingNoteText = 'This note does not exist.';

// ------------------------------------------------------------------ editor

function NoteEditor(props: { doc: Y.Doc; hooks: EditorHooks; onEditor: (editor: Editor | undefined) => void }): ReactNode {
  const { doc } = props;
  const latest = useRef({ hooks: props.hooks, onEditor: props.onEditor });
  useEffect(() => {
    latest.current = { hooks: props.hooks, onEditor: props.onEditor };
  });
  const editorRef = useRef<Editor | null>(null);

  // Built once per document: the hooks reach the extensions through the
  // delegate, so a new record or database never rebuilds the editor.
  const options = useMemo(() => {
    const delegate: EditorHooks = {
      searchMentions: (query) => latest.current.hooks.searchMentions(query),
      mentioned: (target) => latest.current.hooks.mentioned(target),
      convertToTask: (conversion) => latest.current.hooks.convertToTask(conversion),
      taskItemChanged: (tick) => latest.current.hooks.taskItemChanged(tick),
      unknownContent: () => {
        editorRef.current?.setEditable(false);
        latest.current.hooks.unknownContent();
      },
    };
    return {
      extensions: noteExtensions({ doc, hooks: () => delegate }),
      shouldRerenderOnTransaction: false,
      immediatelyRender: true,
      editorProps: { attributes: { 'aria-label': 'Note body', role: 'textbox' } },
    };
  }, [doc]);
  const editor = useEditor(options, [doc]);
  editorRef.current = editor;

  useEffect(() => {
    if (!editor) return undefined;
    latest.current.onEditor(editor);
    return () => latest.current.onEditor(undefined);
  }, [editor]);

  return <EditorContent editor={editor} className="note-editor" />;
}

// ------------------------------------------------------------- page hooks

function useEditorHooks(input: { note: Note }): EditorHooks {
  const { note } = input;
  const { db } = useServices();
  const save = useSave();
  return useMemo(
    () => ({
      searchMentions: (query) => searchMentionTargets(db, note.id, query),
      mentioned: (target) => {
        if (!(linkTargetTypes as readonly string[]).includes(target.type)) return;
        ensureNoteLink({ db, save, note, target, kind: 'mention' }).catch(reportBackgroundError);
      },
      convertToTask: (conversion) => makeTaskForItem({ db, save, note, conversion }),
      taskItemChanged: (tick) => applyItemTick({ db, save, tick }),
      unknownContent: () => showToast({ message: unknownContentMessage }),
    }),
    [db, save, note],
  );
}

/** Pins or unpins the note as the person saw it. */
function toggleNotePin(input: { note: Note; save: SaveApi }): Promise<unknown> {
  const { note, save } = input;
  return save.patch.notes([{ id: note.id, isPinned: !note.isPinned, updatedAt: Date.now() }]);
}

interface DebouncedAction {
  schedule(action: () => void): void;
  flush(): void;
}

/** Runs the latest scheduled action `delay` after the last schedule, or at `flush`, or when the component goes. */
function useDebouncedAction(delay: number = titleSaveDelay): DebouncedAction {
  const state = useRef<{ action?: () => void; timer?: ReturnType<typeof setTimeout> }>({});
  const debounced = useMemo<DebouncedAction>(
    () => ({
      schedule(action) {
        state.current.action = action;
        if (state.current.timer !== undefined) clearTimeout(state.current.timer);
        state.current.timer = setTimeout(() => debounced.flush(), delay);
      },
      flush() {
        if (state.current.timer !== undefined) clearTimeout(state.current.timer);
        state.current.timer = undefined;
        const action = state.current.action;
        state.current.action = undefined;
        action?.();
      },
    }),
    [delay],
  );
  useEffect(() => () => debounced.flush(), [debounced]);
  return debounced;
}

/** Runs the saves of one note one after another; `settled` waits for all saves started so far. */
function useNoteSaves(): { change(write: () => Promise<unknown>): Promise<void>; settled(): Promise<void> } {
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  return useMemo(
    () => ({
      change(write) {
        const run = chain.current.then(async () => {
          await write();
        });
        chain.current = run.catch(() => {});
        return run;
      },
      settled: () => whenSettled(() => chain.current),
    }),
    [],
  );
}

// ------------------------------------------------------------------ pages

function NotePage(props: { note: Note; doc: Y.Doc; onTrashed: () => void; onOpenInWindow?: () => void }): ReactNode {
  const { note, doc, onTrashed, onOpenInWindow } = props;
  const save = useSave();
  const [title, setTitle] = useState(note.title);
  const [editor, setEditor] = useState<Editor | undefined>(undefined);
  const titleSave = useDebouncedAction(titleSaveDelay);
  const saves = useNoteSaves();
  const hooks = useEditorHooks({ note });
  useBodyTextIndex(note.id, doc);
  useLinkedTaskChecks(note.id, editor);

  useEffect(
    () =>
      registerFlushWriter(async () => {
        titleSave.flush();
        await saves.settled();
      }),
    [titleSave, saves],
  );

  const onTitleChange = (value: string) => {
    setTitle(value);
    titleSave.schedule(() => {
      saves.change(() => save.patch.notes([{ id: note.id, title: value, updatedAt: Date.now() }])).catch(reportBackgroundError);
    });
  };
  const onPin = () => {
    saves.change(() => toggleNotePin({ note, save })).catch(reportBackgroundError);
  };
  const onTrash = () => {
    titleSave.flush();
    saves
      .change(async () => {
        const now = Date.now();
        await save.patch.notes([{ id: note.id, deletedAt: now, updatedAt: now }]);
        // Undo puts back only what the trash changed: written over the note
        // as trashed, the other fields of `note` equal their base and stay.
        const deleted = { ...note, deletedAt: now, updatedAt: now };
        offerUndoDelete({ message: 'Note deleted', written: [deleted], before: [note], write: (rows, bases) => save.notes(rows, bases) });
      })
      .then(onTrashed, reportBackgroundError);
  };
  const onEditor = useCallback((next: Editor | undefined) => setEditor(next), []);

  return (
    <div className="note-page">
      <div className="note-page-inner">
        <div className="note-toolbar">
          {onOpenInWindow && <IconButton icon={ExternalLink} label="Open in new window" onClick={onOpenInWindow} />}
          <IconButton icon={Pin} label={note.isPinned ? 'Unpin note' : 'Pin note'} aria-pressed={note.isPinned} onClick={onPin} />
          <IconButton icon={Trash2} label="Move note to Trash" onClick={onTrash} />
        </div>
        <input
          className="note-title"
          aria-label="Note title"
          placeholder="Untitled"
          value={title}
          onChange={(event) => onTitleChange(event.target.value)}
        />
        <NoteEditor doc={doc} hooks={hooks} onEditor={onEditor} />
      </div>
    </div>
  );
}

export function NotePane(props: { noteId: string; onTrashed: () => void; onOpenInWindow?: () => void }): ReactNode {
  const { noteId } = props;
  const notes = useNotes();
  // Asked for at once, before it is known whether the note exists.
  const handle = useNoteDocument(noteId);
  useEffect(() => (handle ? registerFlushWriter(() => handle.written()) : undefined), [handle]);

  if (notes === undefined) return null;
  const note = notes.find((candidate) => candidate.id === noteId && candidate.deletedAt === undefined);
  if (!note) return <EmptyLine text={missingNoteText} />;
  if (!handle) return null;
  return <NotePage key={noteId} note={note} doc={handle.doc} onTrashed={props.onTrashed} onOpenInWindow={props.onOpenInWindow} />;
}

export function NoteRoutePage(props: { noteId: string }): ReactNode {
  const { noteId } = props;
  useEffect(() => {
    track({ name: 'note_opened' });
  }, [noteId]);
  const onOpenInWindow = isDesktopShell() ? () => void openNoteWindow(noteId).catch(reportBackgroundError) : undefined;
  return <NotePane noteId={noteId} onTrashed={() => navigate('/notes')} onOpenInWindow={onOpenInWindow} />;
}
