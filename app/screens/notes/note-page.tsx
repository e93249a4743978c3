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
import { TextSelection } from '@tiptap/pm/state';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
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
import { Button } from '../../ui/button';
import { IconButton } from '../../ui/icon-button';
import { showToast } from '../../ui/toast';
import { noteExtensions } from '../../editor/extensions';
import type { EditorHooks } from '../../editor/hooks';
import { searchMentionTargets } from '../../editor/mention-search';
import { useNotes } from '../../editor/note-records';
import { useBodyTextIndex } from '../../editor/body-text';
import { applyItemTick, ensureNoteLink, makeTaskForItem, useLinkedTaskChecks } from '../../editor/task-links';
import { errorText, reportBackgroundError } from '../../platform/errors';
import { useServices } from '../../sync/services';
import { whenSettled } from '../../sync/settle';
import { isEnterKey } from '../../ui/keyboard';
import { takeTypedAhead } from '../new-items/new-note';

const titleSaveDelay = 400;
export const unknownContentMessage = 'This note uses content from a newer version. Editing is paused.';
const missingNoteText = 'This note does not exist.';
const openFailureText = 'This note could not be opened.';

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

/** Puts paragraphs typed ahead at the start of the body, the caret after them. */
function insertTypedBody(editor: Editor, paragraphs: readonly string[]): void {
  editor
    .chain()
    .command(({ tr }) => {
      tr.setSelection(TextSelection.atStart(tr.doc));
      paragraphs.forEach((text, index) => {
        if (index > 0) tr.split(tr.selection.from);
        if (text !== '') tr.insertText(text);
      });
      return true;
    })
    .run();
}

// ------------------------------------------------------------------ pages

function NotePage(props: { note: Note; doc: Y.Doc; onTrashed: () => void; onOpenInWindow?: () => void }): ReactNode {
  const { note, doc, onTrashed, onOpenInWindow } = props;
  const save = useSave();
  const [title, setTitle] = useState(note.title);
  const [editor, setEditor] = useState<Editor | undefined>(undefined);
  const titleField = useRef<HTMLInputElement>(null);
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
  const onTitleKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!isEnterKey(event) || !editor) return;
    event.preventDefault();
    // Focused at once, not a frame later as the editor's own command does, so the next key lands in the body.
    editor.view.focus();
    editor.commands.focus('start');
  };

  // A note just made with "New note": what was typed before this page showed
  // goes into the title and the body, and the caret where it stood. Taken
  // once the editor exists, so the keys go on landing in the stand-in field
  // until there is somewhere to put them.
  const latestTitleChange = useRef(onTitleChange);
  latestTitleChange.current = onTitleChange;
  useEffect(() => {
    if (!editor) return;
    const typed = takeTypedAhead(note.id);
    if (!typed) return;
    const field = titleField.current;
    if (typed.title !== '') {
      if (field) field.value = typed.title;
      latestTitleChange.current(typed.title);
    }
    if (typed.body) insertTypedBody(editor, typed.body);
    if (!typed.hasFocus) return;
    if (typed.titleCaret === undefined) {
      editor.view.focus();
    } else {
      field?.focus();
      field?.setSelectionRange(typed.titleCaret, typed.titleCaret);
    }
  }, [editor, note.id]);

  return (
    <div className="note-page">
      <div className="note-page-inner">
        <div className="note-toolbar">
          {onOpenInWindow && <IconButton icon={ExternalLink} label="Open in new window" onClick={onOpenInWindow} />}
          <IconButton icon={Pin} label={note.isPinned ? 'Unpin note' : 'Pin note'} aria-pressed={note.isPinned} onClick={onPin} />
          <IconButton icon={Trash2} label="Move note to Trash" onClick={onTrash} />
        </div>
        <input
          ref={titleField}
          className="note-title"
          aria-label="Note title"
          placeholder="Untitled"
          value={title}
          onChange={(event) => onTitleChange(event.target.value)}
          onKeyDown={onTitleKeyDown}
        />
        <NoteEditor doc={doc} hooks={hooks} onEditor={onEditor} />
      </div>
    </div>
  );
}

/** A note whose document could not be opened: what failed, and a way to try again. */
function NoteOpenFailure(props: { failure: unknown; onRetry: () => void }): ReactNode {
  return (
    <div className="empty-state note-open-failure" role="alert">
      <p className="empty-line">{openFailureText}</p>
      <p className="note-open-failure-reason">{errorText(props.failure)}</p>
      <Button variant="default" onClick={props.onRetry}>
        Try again
      </Button>
    </div>
  );
}

export function NotePane(props: { noteId: string; onTrashed: () => void; onOpenInWindow?: () => void }): ReactNode {
  const { noteId } = props;
  const notes = useNotes();
  // Asked for at once, before it is known whether the note exists.
  const opening = useNoteDocument(noteId);
  const handle = opening.status === 'open' ? opening.handle : undefined;
  useEffect(() => (handle ? registerFlushWriter(() => handle.written()) : undefined), [handle]);

  if (notes === undefined) return null;
  const note = notes.find((candidate) => candidate.id === noteId && candidate.deletedAt === undefined);
  if (!note) return <EmptyLine text={missingNoteText} />;
  if (opening.status === 'failed') return <NoteOpenFailure failure={opening.failure} onRetry={opening.retry} />;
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
