// Binary note frames on the sync socket:
//   byte 0   kind: 1 whole message, 2 chunk (more follow), 3 last chunk
//   byte 1   n, the length of the note id in bytes
//   2..n+1   note id, UTF-8, ^[A-Za-z0-9_-]{1,128}$
//   rest     payload: one document sync message, or one piece of it
// Messages longer than one chunk travel as chunks and a last chunk, and are
// reassembled per note up to a fixed limit.
export const noteChunkBytes = 32768;
export const maxNoteMessageBytes = 32 * 1024 * 1024;

export const frameWhole = 1;
export const frameChunk = 2;
export const frameLast = 3;

export const noteIdPattern = /^[A-Za-z0-9_-]{1,128}$/;
const decoder = new TextDecoder();
const encoder = new TextEncoder();

interface NoteFrame {
  kind: number;
  noteId: string;
  payload: Uint8Array;
}

export function encodeNoteFrame(frame: NoteFrame): Uint8Array {
  const id = encoder.encode(frame.noteId);
  const bytes = new Uint8Array(2 + id.length + frame.payload.length);
  bytes[0] = frame.kind;
  bytes[1] = id.length;
  bytes.set(id, 2);
  bytes.set(frame.payload, 2 + id.length);
  return bytes;
}

export function decodeNoteFrame(bytes: Uint8Array): NoteFrame | undefined {
  if (bytes.length < 2) return undefined;
  const kind = bytes[0];
  if (kind !== frameWhole && kind !== frameChunk && kind !== frameLast) return undefined;
  const n = bytes[1];
  if (bytes.length < 2 + n) return undefined;
  const noteId = decoder.decode(bytes.subarray(2, 2 + n));
  if (!noteIdPattern.test(noteId)) return undefined;
  return { kind, noteId, payload: bytes.subarray(2 + n) };
}

export function splitNoteMessage(args: { noteId: string; payload: Uint8Array; chunkBytes?: number }): Uint8Array[] {
  const { noteId, payload } = args;
  const chunkBytes = args.chunkBytes ?? noteChunkBytes;
  if (payload.length <= chunkBytes) return [encodeNoteFrame({ kind: frameWhole, noteId, payload })];
  const frames: Uint8Array[] = [];
  for (let at = 0; at < payload.length; at += chunkBytes) {
    const end = Math.min(at + chunkBytes, payload.length);
    const kind = end === payload.length ? frameLast : frameChunk;
    frames.push(encodeNoteFrame({ kind, noteId, payload: payload.subarray(at, end) }));
  }
  return frames;
}

type ReassemblyResult = { status: 'invalid' } | { status: 'partial' } | { status: 'message'; noteId: string; payload: Uint8Array };

export function createNoteReassembler(limit = maxNoteMessageBytes) {
  const partial = new Map<string, { parts: Uint8Array[]; total: number }>();
  return {
    push(bytes: Uint8Array): ReassemblyResult {
      const frame = decodeNoteFrame(bytes);
      if (!frame) return { status: 'invalid' };
      if (frame.kind === frameWhole) {
        partial.delete(frame.noteId);
        return { status: 'message', noteId: frame.noteId, payload: frame.payload };
      }
      let entry = partial.get(frame.noteId);
      if (!entry) {
        entry = { parts: [], total: 0 };
        partial.set(frame.noteId, entry);
      }
      entry.parts.push(frame.payload.slice());
      entry.total += frame.payload.length;
      if (entry.total > limit) {
        partial.delete(frame.noteId);
        return { status: 'invalid' };
      }
      if (frame.kind === frameChunk) return { status: 'partial' };
      partial.delete(frame.noteId);
      const joined = new Uint8Array(entry.total);
      let at = 0;
      for (const part of entry.parts) {
        joined.set(part, at);
        at += part.length;
      }
      return { status: 'message', noteId: frame.noteId, payload: joined };
    },
    reset() {
      partial.clear();
    },
  };
}

export interface NoteFrameQueue {
  enqueue(noteId: string, payload: Uint8Array): void;
  clear(): void;
}

/**
 * Sends note messages frame by frame, in order. After each frame of a message
 * that needed several, the script thread is given back (`yieldTurn`) so that a
 * long note does not hold up everything else; single-frame messages go back to
 * back.
 */
export function createNoteFrameQueue(args: {
  sendFrame: (bytes: Uint8Array) => void;
  yieldTurn: () => Promise<void>;
  chunkBytes?: number;
}): NoteFrameQueue {
  const queue: { bytes: Uint8Array; isMultiFrame: boolean }[] = [];
  let sending = false;
  let generation = 0;
  async function run() {
    sending = true;
    const mine = generation;
    try {
      while (queue.length > 0 && mine === generation) {
        const next = queue.shift()!;
        args.sendFrame(next.bytes);
        if (next.isMultiFrame) await args.yieldTurn();
      }
    } finally {
      if (mine === generation) sending = false;
    }
  }
  return {
    enqueue(noteId, payload) {
      const frames = splitNoteMessage({ noteId, payload, chunkBytes: args.chunkBytes });
      for (const bytes of frames) queue.push({ bytes, isMultiFrame: frames.length > 1 });
      if (!sending) void run();
    },
    clear() {
      queue.length = 0;
      generation += 1;
      sending = false;
    },
  };
}
