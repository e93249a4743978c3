// Placeholder until the note page is built: the note's title, or the line
// for a note that does not exist.
import type { ReactNode } from 'react';
import { navigate } from '../shell/navigation';
import { useNotes } from './note-records';

export function NotePane(props: { noteId: string; onTrashed: () => void; onOpenInWindow?: () => void }): ReactNode {
  const notes = useNotes();
  if (notes === undefined) return null;
  const note = notes.find((candidate) => candidate.id === props.noteId && candidate.deletedAt === undefined);
  if (!note) return <p className="empty-line">This note does not exist.</p>;
  return (
    <div className="note-page">
      <div className="note-page-inner">
        <h1 className="note-title">{note.title === '' ? 'Untitled' : note.title}</h1>
      </div>
    </div>
  );
}

export function NoteRoutePage(props: { noteId: string }): ReactNode {
  return <NotePane noteId={props.noteId} onTrashed={() => navigate('/notes')} />;
}
