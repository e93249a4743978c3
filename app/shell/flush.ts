// Writing what a window still holds before it goes away.
//
// Before the host destroys a window or ends the program (a note window closed,
// quit from the tray, an update installed) it emits "quillory://flush-request"
// with the labels of the windows concerned and waits a short while for each to
// answer "quillory://flush-done" with its own label. A window answers once every
// registered writer has finished; a writer that fails is reported and never
// holds the answer back, since the host only waits for the answer, not for
// success.
import { reportBackgroundError } from '../data/adapter';
import { findHost, type QuilloryHost, type Unlisten } from './host';

export const flushRequestEvent = 'quillory://flush-request';
export const flushDoneEvent = 'quillory://flush-done';

export type FlushWriter = () => Promise<unknown> | unknown;

const writers = new Set<FlushWriter>();

/** Adds work that must finish before the window may go; returns its removal. */
export function registerFlushWriter(writer: FlushWriter): () => void {
  writers.add(writer);
  return () => {
    writers.delete(writer);
  };
}

/** Runs every registered writer to its end; failures are reported, not thrown. */
export async function flushPendingWrites(): Promise<void> {
  await Promise.all(
    [...writers].map(async (writer) => {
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
    void flushPendingWrites().finally(() => host.emit(flushDoneEvent, { label: host.label }));
  });
}
