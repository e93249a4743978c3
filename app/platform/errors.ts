// How failures become text, and where the ones nobody awaits are reported.

/** The message of an error (or of an error-like object), else the value as text. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

/** Hands an error that must not break the caller to the window's error listeners. */
export function reportBackgroundError(error: unknown): void {
  const report = (globalThis as { reportError?: (e: unknown) => void }).reportError;
  if (typeof report === 'function') report(error);
  else console.error(error);
}

/** A console warning written once per key; the memory of keys is bounded. */
export function warnOncePerKey(): (key: string, message: string) => void {
  const reported = new Set<string>();
  return (key, message) => {
    if (reported.has(key)) return;
    if (reported.size > 1000) reported.clear();
    reported.add(key);
    console.warn(message);
  };
}
