// Holds a note's replicated document open while the calling component lives.
// An open that resolves after the component moved on (unmounted, or another
// note) is released at once and never returned.
import { useEffect, useState } from 'react';
import { useServices } from '../data/live-query';
import type { NoteHandle } from './notes';

export function useNoteDocument(noteId: string): NoteHandle | undefined {
  const { sync } = useServices();
  const [handle, setHandle] = useState<{ noteId: string; handle: NoteHandle } | undefined>(undefined);

  useEffect(() => {
    let released = false;
    let kept: NoteHandle | undefined;
    setHandle(undefined);
    sync.openNote(noteId).then((opened) => {
      if (released) {
        opened.release();
        return;
      }
      kept = opened;
      setHandle({ noteId, handle: opened });
    });
    return () => {
      released = true;
      kept?.release();
      kept = undefined;
    };
  }, [sync, noteId]);

  return handle?.noteId === noteId ? handle.handle : undefined;
}
