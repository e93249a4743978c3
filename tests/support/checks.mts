// Assertions and deadline waits for the browser end-to-end scripts.

export function check(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

/** Re-runs `test` every 50 ms until it holds; fails after the deadline naming what it waited for. */
export async function waitFor(what: string, test: () => Promise<boolean> | boolean, timeoutMs = 30000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await test())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
