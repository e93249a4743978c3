// A note in a desktop window of its own. Moving the note to the trash closes
// the window; there is no action to open it in another window.
import type { ReactNode } from 'react';
import { reportBackgroundError } from '../../data/adapter';
import { NotePane } from './note-page';
import { closeCurrentWindow } from '../../platform/desktop';

export function NoteWindowPage(props: { noteId: string }): ReactNode {
  return <NotePane noteId={props.noteId} onTrashed={() => void closeCurrentWindow().catch(reportBackgroundError)} />;
}
