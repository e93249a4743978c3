// The service's messages on the sync socket (JSON text frames, told apart by
// `type`) and their validation. A message that fails validation is ignored
// as a whole; nothing is sent back.
//
// One deliberate leniency: a single change of a "changes" message, an adjusted
// entry of an "ack" or a current cell of a "reject" that does not read (a
// corrupt clock, a wrong value type) is dropped on its own. Refusing the whole
// message would refuse it again at every reconnect, and sync would stop for
// good on one bad cell. What was dropped is handed back beside the message, so
// that a lost change is reported rather than skipped unseen. Changes for
// tables this device does not hold are not among them: those are meant for
// other builds and are dropped by design.
import { isObject, isSeq, isSyncCell, isSyncChange, type SyncCell, type SyncChange } from './records.js';
import { isSyncedTable } from './tables.js';

// Marks of the history (services that keep them send them; older devices
// ignore them, and devices read a message without one as before): the mark of
// a sequence number is a token that stays the same for as long as the
// service's history up to that number is the one it was. The welcome gives
// the mark of the hello's `lastSeq` (`afterMark`); changes, ack and reject give
// the mark of their `seq` (`seqMark`). A device keeps the mark of the number
// it applied last; a welcome with another mark for that number answers from a
// history the device never saw (a service restored from an earlier copy that
// took other changes since), and the device starts over.
export interface WelcomeMessage {
  type: 'welcome';
  epoch: string;
  headSeq: number;
  afterSeq: number;
  afterMark?: string;
}
export interface ChangesMessage {
  type: 'changes';
  afterSeq: number;
  seq: number;
  seqMark?: string;
  changes: SyncChange[];
}
export interface AckMessage {
  type: 'ack';
  changeIds: string[];
  adjusted: { changeId: string; cell: SyncCell }[];
  afterSeq: number;
  seq: number;
  seqMark?: string;
}
/**
 * The reason of a rejected batch whose values are fine but whose clock values
 * the service does not take (malformed, or further ahead of the service's
 * clock than the allowed drift). The device stamps such changes again instead
 * of giving them up.
 */
export const clockRefusedReason = 'invalid clock';

export interface RejectedBatch {
  batchId: string;
  changeIds: string[];
  reason: string;
  missingRows: { table: string; rowId: string }[];
}
export interface RejectMessage {
  type: 'reject';
  batches: RejectedBatch[];
  current: SyncCell[];
  seq: number;
  seqMark?: string;
}
export interface PurgeMessage {
  type: 'purge';
  rows: { table: string; id: string }[];
}
interface RevokedMessage {
  type: 'revoked';
}

export type ServerMessage = WelcomeMessage | ChangesMessage | AckMessage | RejectMessage | PurgeMessage | RevokedMessage;

/** An element of a message that did not read and was dropped: a change, an adjusted entry or a current cell. */
export interface UnreadableElement {
  part: 'changes' | 'adjusted' | 'current';
  element: unknown;
}

type ParseResult = { ok: true; value: ServerMessage; unreadable?: UnreadableElement[] } | { ok: false; error: string };

const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === 'string');

const invalid = (kind: string): ParseResult => ({ ok: false, error: `invalid ${kind} message` });

/** The message, with the elements that were dropped for not reading when there are any. */
function valid(value: ServerMessage, part: UnreadableElement['part'], dropped: unknown[]): ParseResult {
  return dropped.length === 0 ? { ok: true, value } : { ok: true, value, unreadable: dropped.map((element) => ({ part, element })) };
}

/** The message without a mark that is not text (a mark nobody can compare is no mark). */
function withTextMark<M extends object>(message: M, field: 'afterMark' | 'seqMark'): M {
  const mark = (message as Record<string, unknown>)[field];
  if (mark === undefined || typeof mark === 'string') return message;
  const { [field]: _dropped, ...rest } = message as Record<string, unknown>;
  return rest as M;
}

/** Names a table no synced table has: meant for another build, not unreadable. */
const isForeignTable = (element: unknown) => isObject(element) && typeof element.table === 'string' && !isSyncedTable(element.table);

export function parseServerMessage(value: unknown): ParseResult {
  if (!isObject(value)) return invalid('server');
  switch (value.type) {
    case 'welcome':
      if (typeof value.epoch !== 'string' || !isSeq(value.headSeq) || !isSeq(value.afterSeq)) return invalid('welcome');
      return { ok: true, value: withTextMark(value as unknown as WelcomeMessage, 'afterMark') };
    case 'ack': {
      if (!isTextList(value.changeIds) || !Array.isArray(value.adjusted)) return invalid('ack');
      if (!isSeq(value.afterSeq) || !isSeq(value.seq)) return invalid('ack');
      if (!value.adjusted.every((a) => isObject(a) && typeof a.changeId === 'string')) return invalid('ack');
      const entries = value.adjusted as Record<string, unknown>[];
      const adjusted = entries.filter((a) => isSyncCell(a.cell));
      const dropped = entries.filter((a) => !isSyncCell(a.cell));
      const ack = withTextMark({ ...(value as unknown as AckMessage), adjusted: adjusted as AckMessage['adjusted'] }, 'seqMark');
      return valid(ack, 'adjusted', dropped);
    }
    case 'reject': {
      if (!Array.isArray(value.batches) || !value.batches.every(isRejectedBatch)) return invalid('reject');
      if (!Array.isArray(value.current) || !isSeq(value.seq)) return invalid('reject');
      const current = value.current.filter(isSyncCell);
      const dropped = value.current.filter((c) => !isSyncCell(c));
      return valid(withTextMark({ ...(value as unknown as RejectMessage), current }, 'seqMark'), 'current', dropped);
    }
    case 'changes': {
      if (!Array.isArray(value.changes) || !isSeq(value.afterSeq) || !isSeq(value.seq)) return invalid('changes');
      // Changes for tables this device does not hold, and changes that do not
      // read, are dropped; the rest of the message still applies.
      const changes = value.changes.filter(isSyncChange);
      const dropped = value.changes.filter((c) => !isSyncChange(c) && !isForeignTable(c));
      const seqMark = typeof value.seqMark === 'string' ? { seqMark: value.seqMark } : {};
      return valid({ type: 'changes', afterSeq: value.afterSeq, seq: value.seq, ...seqMark, changes }, 'changes', dropped);
    }
    case 'purge':
      if (!Array.isArray(value.rows) || !value.rows.every((r) => isObject(r) && isSyncedTable(r.table) && typeof r.id === 'string')) {
        return invalid('purge');
      }
      return { ok: true, value: value as unknown as PurgeMessage };
    case 'revoked':
      return { ok: true, value: { type: 'revoked' } };
    default:
      return invalid('server');
  }
}

function isRejectedBatch(value: unknown): value is RejectedBatch {
  return (
    isObject(value) &&
    typeof value.batchId === 'string' &&
    isTextList(value.changeIds) &&
    typeof value.reason === 'string' &&
    Array.isArray(value.missingRows) &&
    value.missingRows.every((r) => isObject(r) && isSyncedTable(r.table) && typeof r.rowId === 'string')
  );
}
