// "Undo" after a delete. The delete's rows are written back as they were
// before it, over the rows as the delete saved them, so only what the delete
// changed goes back: a change made meanwhile to another field, in another
// window or on another device, stays. A row the delete made (an exception of
// a repeating event) is deleted again.

import { showToast } from '../../ui/toast';
import { reportBackgroundError } from '../../platform/errors';

interface Row {
  readonly id: string;
  readonly updatedAt: number;
  readonly deletedAt?: number;
}

/** The rows that undo the delete that wrote `written` over `before`. */
export function undoRows<T extends Row>(written: readonly T[], before: readonly T[], now: number): T[] {
  const was = new Map(before.map((row) => [row.id, row]));
  return written.map((row) => {
    const previous = was.get(row.id);
    return previous ? { ...previous, updatedAt: now } : { ...row, deletedAt: now, updatedAt: now };
  });
}

/** Tells that something was deleted and offers to take it back. */
export function offerUndoDelete<T extends Row>(input: {
  message: string;
  written: readonly T[];
  before: readonly T[];
  write: (rows: T[], bases: readonly T[]) => Promise<unknown>;
}): void {
  const { written, before, write } = input;
  showToast({
    message: input.message,
    actionLabel: 'Undo',
    onAction: () => {
      write(undoRows(written, before, Date.now()), written).catch(reportBackgroundError);
    },
  });
}
