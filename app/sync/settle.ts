/**
 * Waits for the work queued on a chain of promises, including work queued
 * while it waited: the chain's tail is awaited again until it no longer moves.
 * A rejected tail rejects the wait.
 */
export async function whenSettled(tail: () => Promise<unknown>): Promise<void> {
  let seen: Promise<unknown>;
  do {
    seen = tail();
    await seen;
  } while (seen !== tail());
}
