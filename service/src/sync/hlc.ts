// Clock values as the devices write them: 12 hex digits of wall milliseconds,
// "-", 4 hex digits of counter, "-", the issuing device. The service never
// issues values; it only checks them and compares them as plain strings.
const hlcPattern = /^([0-9a-f]{12})-([0-9a-f]{4})-(.+)$/;

/** How far ahead of the service's own clock a pushed value may be: a device whose clock is off by some hours still syncs; a wall years ahead is refused. */
export const maxClockDriftMs = 24 * 60 * 60 * 1000;

export function hlcWall(text: unknown): number | undefined {
  if (typeof text !== "string") return undefined;
  const match = hlcPattern.exec(text);
  return match ? parseInt(match[1], 16) : undefined;
}

export function isAcceptableHlc(text: unknown, now: number): text is string {
  const wall = hlcWall(text);
  return wall !== undefined && wall <= now + maxClockDriftMs;
}
