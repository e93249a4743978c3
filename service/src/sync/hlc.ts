// The service never issues clock values; it checks pushed ones with the
// protocol's rule (well formed, wall not further ahead than the allowed drift)
// and compares them as plain strings.
import { isWithinDrift, type Hlc } from '@quillory/protocol';

export function isAcceptableHlc(text: unknown, now: number): text is Hlc {
  return typeof text === 'string' && isWithinDrift(text, now);
}
