// The plain-text copy of an open note's body (`body_text`, see
// note-records.ts), kept up to date by the note's page. Apart from the note
// records because it reads the shared document, whose code only a page with
// an open note loads.
import { useEffect } from 'react';
import type * as Y from 'yjs';
import { registerFlushWriter } from '../platform/flush';
import { useServices } from '../sync/services';
import { createPlainTextIndex } from './conversions';
import { writeBodyText } from './note-records';

/** Quiet time after the last change of a body before its copy is written. */
const bodyTextDelay = 300;

/**
 * Keeps the note's `body_text` up to date while the calling page lives: at
 * once when it starts, then `bodyTextDelay` after the last change of the
 * document (its own edits and those received alike), and at once when it ends
 * or the window is about to go (the host's flush request).
 */
export function useBodyTextIndex(noteId: string, doc: Y.Doc): void {
  const { db } = useServices();
  useEffect(() => {
    // Reads again only the blocks changed since the last write.
    const plainText = createPlainTextIndex(doc);
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastWrite: Promise<void> = Promise.resolve();
    // A failed write is not retried: the next change or opening writes again.
    const write = (): Promise<void> => {
      timer = undefined;
      lastWrite = writeBodyText({ db, noteId, text: plainText.text() }).catch(() => {});
      return lastWrite;
    };
    const writeNow = (): Promise<void> => {
      if (timer === undefined) return lastWrite;
      clearTimeout(timer);
      return write();
    };
    const onUpdate = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => void write(), bodyTextDelay);
    };
    void write();
    doc.on('update', onUpdate);
    const unregister = registerFlushWriter(writeNow);
    return () => {
      doc.off('update', onUpdate);
      unregister();
      void writeNow();
      plainText.destroy();
    };
  }, [db, noteId, doc]);
}
