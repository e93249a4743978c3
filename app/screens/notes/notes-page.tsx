// The notes: the list of live notes, most recently changed first, beside the
// open note (or the line that asks to pick one).

import { Link, Outlet, useRouterState } from '@tanstack/react-router';
import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import { SquarePen } from 'lucide-react';
import type { Note } from '../../data/records';
import { useNoteSnippets, useNotes } from '../../editor/note-records';
import { PageHeader } from '../../ui/page-header';
import { useSave } from '../../sync/save';
import { classNames } from '../../ui/class-names';
import { IconButton } from '../../ui/icon-button';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { EmptyLine } from '../rows/rows';
import { startNewNote } from '../new-items/new-note';

const noteKey = (note: Note): string => note.id;
const rowHeight = 56;

/** The live notes, the most recently updated first. */
export function notesInListOrder(notes: readonly Note[]): Note[] {
  return notes.filter((note) => note.deletedAt === undefined).sort((a, b) => b.updatedAt - a.updatedAt);
}

export function NotesPage(): ReactNode {
  const notes = useNotes();
  const snippets = useNoteSnippets();
  const save = useSave();
  const path = useRouterState({ select: (state) => state.location.pathname });
  const listed = useMemo((): VirtualGroup<Note>[] => [{ key: 'notes', items: notesInListOrder(notes ?? []) }], [notes]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const renderNote = useCallback(
    (note: Note) => (
      <Link
        to="/notes/$noteId"
        params={{ noteId: note.id }}
        className={classNames('notes-row', path === `/notes/${note.id}` && 'notes-row-active')}
      >
        <span className="notes-row-title">{note.title === '' ? 'Untitled' : note.title}</span>
        <span className="notes-row-snippet">{snippets?.get(note.id) ?? ''}</span>
      </Link>
    ),
    [path, snippets],
  );
  return (
    <div className="notes">
      <section className="notes-list-pane">
        <PageHeader title="Notes" actions={<IconButton icon={SquarePen} label="New note" onClick={() => startNewNote(save)} />} />
        <div className="notes-list" ref={scrollRef}>
          {notes !== undefined && listed[0]?.items.length === 0 && (
            <EmptyLine text="No notes yet." action={{ label: 'New note', onSelect: () => startNewNote(save) }} />
          )}
          <VirtualGroups
            groups={listed}
            scrollRef={scrollRef}
            itemKey={noteKey}
            renderItem={renderNote}
            rowHeight={rowHeight}
            label="Notes"
          />
        </div>
      </section>
      <section className="notes-editor-pane">
        <Outlet />
      </section>
    </div>
  );
}

export function NotesIndexPage(): ReactNode {
  const save = useSave();
  // The empty line of the lists, centred in the pane.
  return (
    <div className="notes-empty">
      <EmptyLine text="Select a note or create one." action={{ label: 'New note', onSelect: () => startNewNote(save) }} />
    </div>
  );
}
