// Clock values are one wire format for both ends of the socket. The service
// never issues values; it checks pushed ones with the interface's own rule
// (well formed, wall not further ahead than the allowed drift) and compares
// them as plain strings.
import { isWithinDrift, type Hlc } from "../../../app/sync/hlc.js";

export function isAcceptableHlc(text: unknown, now: number): text is Hlc {
  return typeof text === "string" && isWithinDrift(text, now);
}
