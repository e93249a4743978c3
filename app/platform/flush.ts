// Writing what a window still holds before it goes away.
//
// Before the host destroys a window or ends the program (a note window closed,
// quit from the tray, an update installed) it emits "quillory://flush-request"
// with the labels of the windows concerned and waits a short while for each to
// answer "quillory://flush-done" with its own label. A window answers once every
// registered writer has finished; a writer that fails is reported and never
// holds the answer back, since the host only waits for the answer, not for
// success.
//
// A request that names the main window means the program is ending (the main
// window is never closed, only hidden): then the writers registered with
// `registerEndingWriter` run too, before the answer.
import { reportBackgroundError } from '../data/adapter';
import { findHost, type QuilloryHost, type Unlisten } from './host';

export const flushRequestEvent = 'quillory://flush-request';
export const flushDoneEvent = 'quillory://flush-done';

export type FlushWriter = () => Promise<unknown> | unknown;

const writers = new Set<FlushWriter>();
const endingWriters = new Set<FlushWriter>();

/** Adds work that must finish before the window may go; returns its removal. */
export function registerFlushWriter(writer: FlushWriter): () => void {
  writers.add(writer);
  return () => {
    writers.delete(writer);
  };
}

/** Adds work that runs only when the whole program ends; returns its removal. */
export function registerEndingWriter(writer: FlushWriter): () => void {
  endingWriters.add(writer);
  return () => {
    endingWriters.delete(writer);
  };
}

/** Runs every registered writer to its end; failures are reported, not thrown. */
export async function flushPendingWrites(isEnding = false): Promise<void> {
  await Promise.all(
    [...writers, ...(isEnding ? endingWriters : [])].map(async (writer) => {
      try {
        await writer();
      } catch (failure) {
        reportBackgroundError(failure);
      }
    }),
  );
}

function namesWindow(payload: unknown, label: string): boolean {
  const labels = (payload as { labels?: unknown } | null)?.labels;
  return Array.isArray(labels) && labels.includes(label);
}

/** Answers the host's flush requests for this window; a browser has none. */
export function answerFlushRequests(host: QuilloryHost | undefined = findHost()): Promise<Unlisten> | undefined {
  if (!host) return undefined;
  return host.listen(flushRequestEvent, (payload) => {
    if (!namesWindow(payload, host.label)) return;
    void flushPendingWrites(namesWindow(payload, 'main')).finally(() => host.emit(flushDoneEvent, { label: host.label }));
  });
}
