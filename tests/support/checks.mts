// Assertions and deadline waits for the browser end-to-end scripts.

export function check(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

export { waitUntil as waitFor } from './wait';
