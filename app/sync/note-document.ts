// Holds a note's replicated document open while the calling component lives.
// An open that resolves after the component moved on (unmounted, or another
// note) is released at once and never returned. An open that fails (the
// documents' code could not be fetched, the note's log could not be read) is
// given back as the failure, with a retry: neither the engine nor the note
// store keeps a failed load, so trying again loads afresh.
import { useCallback, useEffect, useState } from 'react';
import type { NoteHandle } from './notes';
import { useServices } from './services';

export type NoteDocumentState =
  { status: 'opening' } | { status: 'open'; handle: NoteHandle } | { status: 'failed'; failure: unknown; retry: () => void };

export function useNoteDocument(noteId: string): NoteDocumentState {
  const { sync } = useServices();
  const [attempt, setAttempt] = useState(0);
  const [outcome, setOutcome] = useState<{ noteId: string; attempt: number } & ({ handle: NoteHandle } | { failure: unknown })>();

  useEffect(() => {
    let released = false;
    let kept: NoteHandle | undefined;
    setOutcome(undefined);
    sync.openNote(noteId).then(
      (opened) => {
        if (released) {
          opened.release();
          return;
        }
        kept = opened;
        setOutcome({ noteId, attempt, handle: opened });
      },
      (failure: unknown) => {
        if (!released) setOutcome({ noteId, attempt, failure });
      },
    );
    return () => {
      released = true;
      kept?.release();
      kept = undefined;
    };
  }, [sync, noteId, attempt]);

  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  if (outcome?.noteId !== noteId || outcome.attempt !== attempt) return { status: 'opening' };
  if ('handle' in outcome) return { status: 'open', handle: outcome.handle };
  return { status: 'failed', failure: outcome.failure, retry };
}
