import { describe, expect, it } from 'vitest';
import { compareHlc, formatHlc, isHlc, parseHlc, receiveHlc, tickHlc } from './hlc.js';

const W = 1700000000000;
const at = (wall: number, counter: number, device = 'd1') => formatHlc({ wall, counter, deviceId: device });

describe('clock values', () => {
  it.each([
    ['018bcfe56800-0000-d1', { wall: W, counter: 0, deviceId: 'd1' }],
    [
      '018bcfe56800-ffff-0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b',
      { wall: W, counter: 0xffff, deviceId: '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b' },
    ],
    ['018BCFE56800-0000-d1', undefined],
    ['18bcfe56800-0000-d1', undefined],
    ['018bcfe56800-0000-', undefined],
    ['018bcfe56800-000-d1', undefined],
  ])('parses %s', (text, parts) => {
    expect(parseHlc(text)).toEqual(parts);
    expect(isHlc(text)).toBe(parts !== undefined);
    if (parts) expect(formatHlc(parts)).toBe(text);
  });

  it('orders by wall, counter, then device', () => {
    expect(compareHlc(at(W, 1), at(W + 1, 0))).toBe(-1);
    expect(compareHlc(at(W, 2), at(W, 1))).toBe(1);
    expect(compareHlc(at(W, 1, 'a'), at(W, 1, 'b'))).toBe(-1);
    expect(compareHlc(at(W, 1), at(W, 1))).toBe(0);
  });

  it('ticks from the wall clock, or past the last value when the wall has not moved', () => {
    expect(tickHlc({ now: W, deviceId: 'd1' })).toBe(at(W, 0));
    expect(tickHlc({ last: at(W, 3), now: W - 10, deviceId: 'd1' })).toBe(at(W, 4));
    expect(tickHlc({ last: at(W, 0xffff), now: W, deviceId: 'd1' })).toBe(at(W + 1, 0));
    expect(tickHlc({ last: at(W, 0xffff), now: W + 5, deviceId: 'd1' })).toBe(at(W + 5, 0));
    expect(tickHlc({ last: at(W, 0xfffe), now: W, deviceId: 'd1' })).toBe(at(W, 0xffff));
  });

  it('receives a remote value past both clocks', () => {
    expect(receiveHlc({ local: at(W, 3), remote: at(W, 7, 'd2'), now: W - 1, deviceId: 'd1' })).toBe(at(W, 8));
    expect(receiveHlc({ local: at(W, 3), remote: at(W, 7, 'd2'), now: W + 1, deviceId: 'd1' })).toBe(at(W + 1, 0));
    expect(receiveHlc({ remote: at(W + 9000, 2, 'd2'), now: W, deviceId: 'd1' })).toBe(at(W + 9000, 3));
    expect(receiveHlc({ local: at(W, 9), remote: at(W - 5, 2, 'd2'), now: W - 1, deviceId: 'd1' })).toBe(at(W, 10));
  });

  it('fails on a stored value that does not parse', () => {
    expect(() => tickHlc({ last: 'garbage', now: W, deviceId: 'd1' })).toThrow('invalid hlc garbage');
    expect(() => receiveHlc({ local: 'x', remote: at(W, 0), now: W, deviceId: 'd1' })).toThrow('invalid hlc x');
  });

  it.each([[''], ['has space'], ['new\nline'], [undefined as unknown as string]])(
    'never puts the device identifier %j into a value',
    (deviceId) => {
      expect(() => tickHlc({ now: W, deviceId })).toThrow(/invalid device id/);
      expect(() => receiveHlc({ remote: at(W, 0), now: W, deviceId })).toThrow(/invalid device id/);
    },
  );
});
