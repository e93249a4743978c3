// Messages a device sends on the sync socket, as JSON text frames:
//   hello       {deviceId, lastSeq, schemaVersion}: start (or restart) catch-up
//               after the last sequence number the device applied
//   push        {changes}: the next page of the device's outbox
//   note-open   {id}: carry this note's document on the connection
//   note-close  {id}: stop carrying it
// The service ignores a message it does not understand. The changes of a push
// are judged one by one, so a push is valid with any list.
import { isSeq } from './records.js';
import { noteIdPattern } from './framing.js';

export type ClientMessage =
  | { type: 'hello'; deviceId: string; lastSeq: number; schemaVersion: number }
  | { type: 'push'; changes: unknown[] }
  | { type: 'note-open'; id: string }
  | { type: 'note-close'; id: string };

/** The message, or undefined for anything the service does not understand (ignored). */
export function parseClientMessage(value: unknown): ClientMessage | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const m = value as Record<string, unknown>;
  switch (m.type) {
    case 'hello':
      if (!isSeq(m.lastSeq)) return undefined;
      return {
        type: 'hello',
        deviceId: typeof m.deviceId === 'string' ? m.deviceId : '',
        lastSeq: m.lastSeq,
        schemaVersion: typeof m.schemaVersion === 'number' ? m.schemaVersion : 0,
      };
    case 'push':
      return Array.isArray(m.changes) ? { type: 'push', changes: m.changes } : undefined;
    case 'note-open':
    case 'note-close':
      return typeof m.id === 'string' && noteIdPattern.test(m.id) ? { type: m.type, id: m.id } : undefined;
    default:
      return undefined;
  }
}
