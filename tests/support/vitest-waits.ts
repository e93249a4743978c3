// Waits for a condition in every vitest run (set up by each package's
// vitest config): vitest's own `vi.waitFor` and `vi.waitUntil` give up after
// one second unless a call says otherwise, which a loaded machine overruns.
// Here they wait `waitTimeoutMs` (scaled) instead; a call that names its own
// timeout keeps it. The hand-written waits of the tests use the same default.
import { vi } from 'vitest';
import { waitTimeoutMs } from './wait';

type Options = number | { timeout?: number; interval?: number } | undefined;

const withDefault = (options: Options) => (typeof options === 'number' ? { timeout: options } : { timeout: waitTimeoutMs, ...options });

const patched = Symbol.for('quillory.scaledWaits');
const utils = vi as typeof vi & { [patched]?: true };
// Setup files run once per test file, on one `vi` per worker.
if (!utils[patched]) {
  const { waitFor, waitUntil } = vi;
  utils.waitFor = ((callback, options?: Options) => waitFor(callback, withDefault(options))) as typeof vi.waitFor;
  utils.waitUntil = ((callback, options?: Options) => waitUntil(callback, withDefault(options))) as typeof vi.waitUntil;
  utils[patched] = true;
}

export {};
