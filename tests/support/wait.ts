// Every deadline of the tests scales with QUILLORY_TEST_SLOWDOWN (default 1),
// which a slow or loaded machine (or CI) raises: with 3, every test timeout and
// every wait for a condition is three times as long. A deadline only decides
// how long a failing run takes to say so; a passing run never waits for it.
const factor = Number(process.env.QUILLORY_TEST_SLOWDOWN);

export const slowdown = Number.isFinite(factor) && factor > 0 ? factor : 1;

/** A deadline in milliseconds, scaled for this machine. */
export const scaled = (ms: number): number => Math.round(ms * slowdown);

/**
 * How long a unit test waits for a condition unless it names its own
 * deadline: `vi.waitFor`, Testing Library's `findBy`/`waitFor` and the
 * tests' own polling loops all use it.
 */
export const waitTimeoutMs = scaled(10_000);

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Re-runs `test` every 20 ms until it holds; after the (scaled) deadline it
 * fails naming what it waited for and the last error `test` threw.
 */
export async function waitUntil(what: string, test: () => Promise<boolean> | boolean, timeoutMs = 30_000): Promise<void> {
  const deadline = Date.now() + scaled(timeoutMs);
  let last: unknown;
  for (;;) {
    try {
      if (await test()) return;
    } catch (failure) {
      last = failure;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${scaled(timeoutMs)} ms waiting until ${what}${last ? ` (last error: ${String(last)})` : ''}`);
    }
    await pause(20);
  }
}

/** `waitUntil` for a check that names itself: the failure quotes the check's own source. */
export const waitForCheck = (test: () => Promise<boolean> | boolean, timeoutMs = 15_000): Promise<void> =>
  waitUntil(String(test).replace(/\s+/g, ' '), test, timeoutMs);
