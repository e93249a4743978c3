import { describe, expect, it } from 'vitest';
import { parseServerMessage } from './server-messages.js';
import { formatHlc } from './hlc.js';

const hlc = formatHlc({ wall: 1700000000000, counter: 0, deviceId: 'd2' });
const change = (over: Record<string, unknown> = {}) => ({
  id: 'c1',
  table: 'tasks',
  rowId: 't1',
  column: 'title',
  value: 'x',
  hlc,
  deviceId: 'd2',
  actor: 'u',
  batchId: 'b1',
  ...over,
});
const cell = { table: 'tasks', rowId: 't1', column: 'title', value: 'x', hlc };

describe('service message validation', () => {
  it.each([
    ['not an object', null, 'invalid server message'],
    ['a list', [], 'invalid server message'],
    ['an unknown type', { type: 'hello' }, 'invalid server message'],
    ['welcome with headSeq -1', { type: 'welcome', epoch: 'e', headSeq: -1, afterSeq: 0 }, 'invalid welcome message'],
    ['welcome with headSeq 1.5', { type: 'welcome', epoch: 'e', headSeq: 1.5, afterSeq: 0 }, 'invalid welcome message'],
    ['welcome with headSeq "3"', { type: 'welcome', epoch: 'e', headSeq: '3', afterSeq: 0 }, 'invalid welcome message'],
    ['welcome beyond 2^53-1', { type: 'welcome', epoch: 'e', headSeq: 2 ** 53, afterSeq: 0 }, 'invalid welcome message'],
    ['ack without adjusted', { type: 'ack', changeIds: [], afterSeq: 0, seq: 0 }, 'invalid ack message'],
    [
      'reject with a batch lacking reason',
      { type: 'reject', batches: [{ batchId: 'b', changeIds: [], missingRows: [] }], current: [], seq: 0 },
      'invalid reject message',
    ],
    ['changes without seq', { type: 'changes', afterSeq: 0, changes: [] }, 'invalid changes message'],
    ['purge of an unknown table', { type: 'purge', rows: [{ table: 'comments', id: 'x' }] }, 'invalid purge message'],
  ])('refuses %s', (_name, value, error) => {
    expect(parseServerMessage(value)).toEqual({ ok: false, error });
  });

  it('passes valid messages on; revoked drops extra members', () => {
    const welcome = { type: 'welcome', epoch: 'e', headSeq: 9007199254740991, afterSeq: 0 };
    expect(parseServerMessage(welcome)).toEqual({ ok: true, value: welcome });
    expect(parseServerMessage({ type: 'revoked', why: 'x' })).toEqual({ ok: true, value: { type: 'revoked' } });
    const reject = {
      type: 'reject',
      batches: [{ batchId: 'b', changeIds: ['c'], reason: 'r', missingRows: [{ table: 'tasks', rowId: 't' }] }],
      current: [cell],
      seq: 3,
    };
    expect(parseServerMessage(reject)).toEqual({ ok: true, value: reject });
  });

  it('passes the marks of the history on when they are text, and reads a message without one as before', () => {
    const marked = [
      { type: 'welcome', epoch: 'e', headSeq: 3, afterSeq: 3, afterMark: 'm' },
      { type: 'changes', afterSeq: 0, seq: 3, seqMark: 'm', changes: [] },
      { type: 'ack', changeIds: [], adjusted: [], afterSeq: 0, seq: 3, seqMark: 'm' },
      { type: 'reject', batches: [], current: [], seq: 3, seqMark: 'm' },
    ];
    for (const message of marked) {
      expect(parseServerMessage(message)).toEqual({ ok: true, value: message });
      const field = message.type === 'welcome' ? 'afterMark' : 'seqMark';
      const result = parseServerMessage({ ...message, [field]: 7 });
      expect(result.ok && field in result.value, message.type).toBe(false);
    }
  });

  it('keeps the readable changes of a changes message and drops the rest on their own', () => {
    const good = change();
    const result = parseServerMessage({
      type: 'changes',
      afterSeq: 1,
      seq: 4,
      extra: true,
      changes: [
        change({ table: 'comments' }),
        good,
        change({ id: 'c2', hlc: '018BCFE56800-0000-d1' }),
        change({ id: 'c3', value: { nested: true } }),
        change({ id: 'c4', table: 5 }),
      ],
    });
    // The three that did not read come back for a report; the one for another build's table does not.
    expect(result).toEqual({
      ok: true,
      value: { type: 'changes', afterSeq: 1, seq: 4, changes: [good] },
      unreadable: ['c2', 'c3', 'c4'].map((id) => ({ part: 'changes', element: expect.objectContaining({ id }) })),
    });
  });

  it('drops an adjusted entry whose cell does not read, keeping the ack', () => {
    const result = parseServerMessage({
      type: 'ack',
      changeIds: ['a', 'b'],
      adjusted: [
        { changeId: 'a', cell },
        { changeId: 'b', cell: { ...cell, hlc: 'bad' } },
      ],
      afterSeq: 0,
      seq: 2,
    });
    expect(result.ok && result.value.type === 'ack' && result.value.adjusted).toEqual([{ changeId: 'a', cell }]);
    expect(result.ok && result.unreadable).toEqual([{ part: 'adjusted', element: { changeId: 'b', cell: { ...cell, hlc: 'bad' } } }]);
  });
});
