import { describe, expect, it } from 'vitest';
import {
  createNoteFrameQueue,
  createNoteReassembler,
  decodeNoteFrame,
  encodeNoteFrame,
  frameChunk,
  frameLast,
  frameWhole,
  splitNoteMessage,
} from './framing.js';

const bytes = (n: number, fill = 7) => new Uint8Array(n).fill(fill);
const kinds = (frames: Uint8Array[]) => frames.map((f) => [f[0], f.length - 2 - 2]);

describe('note frames', () => {
  it.each([
    [32768, [[frameWhole, 32768]]],
    [
      32769,
      [
        [frameChunk, 32768],
        [frameLast, 1],
      ],
    ],
    [
      65536,
      [
        [frameChunk, 32768],
        [frameLast, 32768],
      ],
    ],
    [0, [[frameWhole, 0]]],
  ])('splits a payload of %i bytes', (size, expected) => {
    expect(kinds(splitNoteMessage({ noteId: 'n1', payload: bytes(size) }))).toEqual(expected);
  });

  it('round-trips and refuses malformed frames', () => {
    const frame = encodeNoteFrame({ kind: frameWhole, noteId: 'note_1-A', payload: bytes(3) });
    expect(decodeNoteFrame(frame)).toEqual({ kind: 1, noteId: 'note_1-A', payload: bytes(3) });
    const invalid = [
      encodeNoteFrame({ kind: 4, noteId: 'n', payload: bytes(1) }),
      new Uint8Array([1]),
      encodeNoteFrame({ kind: 1, noteId: 'a.b', payload: bytes(1) }),
      encodeNoteFrame({ kind: 1, noteId: 'x'.repeat(129), payload: bytes(1) }),
      new Uint8Array([1, 9, 65, 66]),
      new Uint8Array([1, 0]),
    ];
    for (const f of invalid) expect(decodeNoteFrame(f)).toBeUndefined();
  });
});

describe('reassembly', () => {
  it('joins chunks per note, without notes disturbing each other', () => {
    const r = createNoteReassembler();
    const a = splitNoteMessage({ noteId: 'a', payload: bytes(5, 1), chunkBytes: 2 });
    const b = splitNoteMessage({ noteId: 'b', payload: bytes(3, 2), chunkBytes: 2 });
    expect(r.push(a[0]).status).toBe('partial');
    expect(r.push(b[0]).status).toBe('partial');
    expect(r.push(a[1]).status).toBe('partial');
    expect(r.push(b[1])).toEqual({ status: 'message', noteId: 'b', payload: bytes(3, 2) });
    expect(r.push(a[2])).toEqual({ status: 'message', noteId: 'a', payload: bytes(5, 1) });
  });

  it('takes a lone last frame as a message, and a whole frame drops the partial one', () => {
    const r = createNoteReassembler();
    expect(r.push(encodeNoteFrame({ kind: frameLast, noteId: 'n', payload: bytes(2) }))).toMatchObject({
      status: 'message',
      payload: bytes(2),
    });
    r.push(encodeNoteFrame({ kind: frameChunk, noteId: 'n', payload: bytes(4, 9) }));
    expect(r.push(encodeNoteFrame({ kind: frameWhole, noteId: 'n', payload: bytes(1, 3) }))).toMatchObject({ payload: bytes(1, 3) });
    expect(r.push(encodeNoteFrame({ kind: frameLast, noteId: 'n', payload: bytes(1, 4) }))).toMatchObject({ payload: bytes(1, 4) });
  });

  it('drops a message beyond the limit, and reset drops partial messages', () => {
    const r = createNoteReassembler(10);
    r.push(encodeNoteFrame({ kind: frameChunk, noteId: 'n', payload: bytes(6) }));
    expect(r.push(encodeNoteFrame({ kind: frameChunk, noteId: 'n', payload: bytes(5) })).status).toBe('invalid');
    r.push(encodeNoteFrame({ kind: frameChunk, noteId: 'm', payload: bytes(6, 1) }));
    r.reset();
    expect(r.push(encodeNoteFrame({ kind: frameLast, noteId: 'm', payload: bytes(1, 2) }))).toMatchObject({ payload: bytes(1, 2) });
  });
});

describe('frame queue', () => {
  it('yields after each frame of a long message only, and clear stops sending', async () => {
    const log: string[] = [];
    let release!: () => void;
    const queue = createNoteFrameQueue({
      sendFrame: (f) => log.push(`frame ${f[0]}`),
      yieldTurn: () => {
        log.push('yield');
        return new Promise<void>((resolve) => (release = resolve));
      },
      chunkBytes: 2,
    });
    queue.enqueue('n', bytes(1));
    queue.enqueue('n', bytes(3));
    queue.enqueue('n', bytes(1));
    expect(log).toEqual(['frame 1', 'frame 2', 'yield']);
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual(['frame 1', 'frame 2', 'yield', 'frame 3', 'yield']);
    queue.clear();
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(log.length).toBe(5);
    queue.enqueue('n', bytes(1));
    expect(log.at(-1)).toBe('frame 1');
  });
});
