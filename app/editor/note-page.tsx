// Placeholder until the note page is built: the note's title and the action
// that moves it to the trash, or the line for a note that does not exist.
import { Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { reportBackgroundError } from '../data/adapter';
import { navigate } from '../shell/navigation';
import { useSave } from '../shell/save';
import { IconButton } from '../ui/icon-button';
import { useNotes } from './note-records';

export function NotePane(props: { noteId: string; onTrashed: () => void; onOpenInWindow?: () => void }): ReactNode {
  const notes = useNotes();
  const save = useSave();
  if (notes === undefined) return null;
  const note = notes.find((candidate) => candidate.id === props.noteId && candidate.deletedAt === undefined);
  if (!note) return <p className="empty-line">This note does not exist.</p>;
  const trash = (): void => {
    const now = Date.now();
    save.notes([{ ...note, deletedAt: now, updatedAt: now }]).then(props.onTrashed, reportBackgroundError);
  };
  return (
    <div className="note-page">
      <div className="note-page-inner">
        <div className="note-toolbar">
          <IconButton icon={Trash2} label="Move note to Trash" onClick={trash} />
        </div>
        <h1 className="note-title">{note.title === '' ? 'Untitled' : note.title}</h1>
      </div>
    </div>
  );
}

export function NoteRoutePage(props: { noteId: string }): ReactNode {
  return <NotePane noteId={props.noteId} onTrashed={() => navigate('/notes')} />;
}
