// The sign-in this installation started last: when (any sign-in: a link
// mailed or a provider opened) and, for a mailed link, the address. Kept in
// web storage so that "Check your email" survives a reload and a deep link
// that soon after is taken without asking. Imports nothing but the storage:
// the first script of a page reads it before the rest has loaded.
import { webStorage } from './web-storage';

/** When this installation last started a sign-in (milliseconds since the epoch). */
export const SIGN_IN_STARTED_KEY = 'quillory.signInStartedAt';
/** The address the last link went to. */
export const SIGN_IN_EMAIL_KEY = 'quillory.signInEmail';
/** A sign-in started this long ago still counts as under way. */
export const RECENT_SIGN_IN_MS = 30 * 60 * 1000;

export function startedRecently(now: number, storage: Storage = webStorage()): boolean {
  const started = Number(storage.getItem(SIGN_IN_STARTED_KEY));
  return Number.isFinite(started) && started > 0 && now - started >= 0 && now - started < RECENT_SIGN_IN_MS;
}

/** The address of a link mailed a short while ago, whoever is signed in. */
export function recentSignInEmail(now: number, storage: Storage = webStorage()): string | undefined {
  if (!startedRecently(now, storage)) return undefined;
  return storage.getItem(SIGN_IN_EMAIL_KEY) ?? undefined;
}
