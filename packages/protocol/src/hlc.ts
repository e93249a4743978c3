// Hybrid logical clock values.
//
// Text form: 12 lower-case hex digits of wall milliseconds, "-", 4 hex digits
// of counter, "-", the device identifier, e.g. 018bcfe56800-0000-d1. Values
// compare as plain strings: wall and counter have fixed widths, so string
// order is wall, then counter, then device, and two devices never issue equal
// values. A counter that would pass 0xffff carries into the wall instead.
export type Hlc = string;

interface HlcParts {
  wall: number;
  counter: number;
  deviceId: string;
}

const MAX_COUNTER = 0xffff;
const MAX_WALL = 0xffffffffffff;
const hlcPattern = /^([0-9a-f]{12})-([0-9a-f]{4})-(.+)$/;
// Device identifiers are UUIDs in practice; anything printable without blanks
// is accepted, nothing empty.
const deviceIdPattern = /^[\x21-\x7e]+$/;

class InvalidHlcError extends Error {
  override readonly name = 'InvalidHlcError';
  constructor(text: string) {
    super(`invalid hlc ${text}`);
  }
}

export class InvalidDeviceIdError extends Error {
  override readonly name = 'InvalidDeviceIdError';
  constructor(deviceId: unknown) {
    super(`invalid device id ${JSON.stringify(deviceId)}`);
  }
}

export function isValidDeviceId(deviceId: unknown): deviceId is string {
  return typeof deviceId === 'string' && deviceIdPattern.test(deviceId);
}

export function isHlc(text: unknown): text is Hlc {
  return typeof text === 'string' && hlcPattern.test(text);
}

export function parseHlc(text: string): HlcParts | undefined {
  const match = hlcPattern.exec(text);
  if (!match) return undefined;
  return { wall: parseInt(match[1], 16), counter: parseInt(match[2], 16), deviceId: match[3] };
}

/** The text of a clock value; refuses a device identifier that would make it unreadable. */
export function formatHlc(parts: HlcParts): Hlc {
  if (!isValidDeviceId(parts.deviceId)) throw new InvalidDeviceIdError(parts.deviceId);
  return parts.wall.toString(16).padStart(12, '0') + '-' + parts.counter.toString(16).padStart(4, '0') + '-' + parts.deviceId;
}

export function compareHlc(a: Hlc, b: Hlc): -1 | 0 | 1 {
  return a < b ? -1 : a > b ? 1 : 0;
}

function build(wall: number, counter: number, deviceId: string): Hlc {
  if (counter > MAX_COUNTER) return formatHlc({ wall: wall + 1, counter: 0, deviceId });
  return formatHlc({ wall, counter, deviceId });
}

function parseOrThrow(text: Hlc): HlcParts {
  const parts = parseHlc(text);
  if (!parts) throw new InvalidHlcError(text);
  return parts;
}

function wallOf(now: number): number {
  return Math.min(Math.max(0, Math.floor(now)), MAX_WALL);
}

/** The next value for a write made on this device. */
export function tickHlc(args: { last?: Hlc; now: number; deviceId: string }): Hlc {
  const now = wallOf(args.now);
  if (args.last === undefined) return build(now, 0, args.deviceId);
  const last = parseOrThrow(args.last);
  if (now > last.wall) return build(now, 0, args.deviceId);
  return build(last.wall, last.counter + 1, args.deviceId);
}

/** This device's clock after hearing `remote`. */
export function receiveHlc(args: { local?: Hlc; remote: Hlc; now: number; deviceId: string }): Hlc {
  const remote = parseOrThrow(args.remote);
  const local = args.local === undefined ? undefined : parseOrThrow(args.local);
  const localWall = local ? local.wall : 0;
  const wall = Math.max(localWall, remote.wall, wallOf(args.now));
  const localCounter = local && local.wall === wall ? local.counter : -1;
  const remoteCounter = remote.wall === wall ? remote.counter : -1;
  return build(wall, 1 + Math.max(localCounter, remoteCounter), args.deviceId);
}

/** How far ahead of this device's wall clock a heard value may be and still be kept. */
const maxClockDriftMs = 24 * 60 * 60 * 1000;

/** True when the value is valid and its wall is not beyond `now` plus the allowed drift. */
export function isWithinDrift(text: Hlc, now: number): boolean {
  // The wall is the first 12 characters of a valid value; the full check runs
  // only for values that pass this cheap one.
  const wall = parseInt(text.slice(0, 12), 16);
  return wall <= now + maxClockDriftMs && hlcPattern.test(text);
}
