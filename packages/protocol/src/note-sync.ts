// Document sync messages of note bodies: exactly one y-protocols sync message
// per payload (a varuint type, then a varuint-length byte array):
//   0 SyncStep1  the sender's state vector
//   1 SyncStep2  what the receiver of a SyncStep1 lacks
//   2 Update     one document update
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import * as syncProtocol from 'y-protocols/sync';

export const messageSyncStep1 = 0;
export const messageSyncStep2 = 1;
export const messageUpdate = 2;

export function encodeSyncStep1(doc: Y.Doc): Uint8Array {
  const encoder = encoding.createEncoder();
  syncProtocol.writeSyncStep1(encoder, doc);
  return encoding.toUint8Array(encoder);
}

export function encodeUpdateMessage(update: Uint8Array): Uint8Array {
  const encoder = encoding.createEncoder();
  syncProtocol.writeUpdate(encoder, update);
  return encoding.toUint8Array(encoder);
}

/** The type of a sync message, or undefined when it does not read. */
export function syncMessageType(message: Uint8Array): number | undefined {
  try {
    return decoding.readVarUint(decoding.createDecoder(message));
  } catch {
    return undefined;
  }
}

type SyncMessageResult = { ok: false } | { ok: true; type: number; reply?: Uint8Array };

/** Answers a SyncStep1 with a SyncStep2; applies the update of a SyncStep2 or an Update with `origin`. */
export function handleSyncMessage(doc: Y.Doc, message: Uint8Array, origin: unknown): SyncMessageResult {
  let type: number;
  let content: Uint8Array;
  try {
    const decoder = decoding.createDecoder(message);
    type = decoding.readVarUint(decoder);
    const length = decoding.readVarUint(decoder);
    if (decoder.pos + length > message.length) return { ok: false };
    content = message.subarray(decoder.pos, decoder.pos + length);
  } catch {
    return { ok: false };
  }
  switch (type) {
    case messageSyncStep1: {
      const encoder = encoding.createEncoder();
      encoding.writeVarUint(encoder, messageSyncStep2);
      let update: Uint8Array;
      try {
        update = Y.encodeStateAsUpdate(doc, content);
      } catch {
        return { ok: false };
      }
      encoding.writeVarUint8Array(encoder, update);
      return { ok: true, type, reply: encoding.toUint8Array(encoder) };
    }
    case messageSyncStep2:
    case messageUpdate:
      try {
        Y.applyUpdate(doc, content, origin);
      } catch (error) {
        // An update the document cannot take is reported and otherwise ignored.
        console.error('note update could not be applied', error);
      }
      return { ok: true, type };
    default:
      return { ok: false };
  }
}
