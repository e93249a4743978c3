// The desktop host's command bridge, and the only module that touches it.
//
// The host injects a frozen `window.__QUILLORY_HOST__` into every page of the
// embedded interface before any script runs; its presence is what marks the
// desktop shell. Commands answer JSON; a failed command rejects with an
// Error-like value whose message is the command's error text, which `invoke`
// turns into a `HostCommandError` carrying that text.
import { errorText } from './errors';

export type Unlisten = () => void;

/**
 * An effect's cleanup for a listener that is added asynchronously: the
 * listener goes when the effect ends, or as soon as it is added when the
 * effect ended first. A failure to add it goes to `onError`.
 */
export function listenerCleanup(adding: Promise<Unlisten>, onError: (error: unknown) => void): Unlisten {
  let stop: Unlisten | undefined;
  let live = true;
  adding.then((unlisten) => {
    if (live) stop = unlisten;
    else unlisten();
  }, onError);
  return () => {
    live = false;
    stop?.();
  };
}

export interface QuilloryHost {
  readonly label: string;
  /** False where the window asked for a see-through background but no compositor can show one. */
  readonly isTransparent?: boolean;
  /** The font families installed on the system; null or absent where the host knows none. */
  readonly fontFamilies?: readonly string[] | null;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  var __QUILLORY_HOST__: QuilloryHost | undefined;
}

/** A command the host answered with an error; `message` is the host's text. */
class HostCommandError extends Error {
  override readonly name = 'HostCommandError';
  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
  }
}

class NoHostError extends Error {
  override readonly name = 'NoHostError';
  constructor() {
    super('the desktop host is not available in this page');
  }
}

/** The bridge object of this page, or undefined in a plain browser. */
export function findHost(): QuilloryHost | undefined {
  const host = globalThis.__QUILLORY_HOST__;
  return host !== undefined && host !== null && typeof host.invoke === 'function' ? host : undefined;
}

export function requireHost(): QuilloryHost {
  const host = findHost();
  if (!host) throw new NoHostError();
  return host;
}

export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>, host: QuilloryHost = requireHost()): Promise<T> {
  try {
    return (await host.invoke(command, args)) as T;
  } catch (failure) {
    throw new HostCommandError(command, errorText(failure));
  }
}

export function listen(event: string, handler: (payload: unknown) => void, host: QuilloryHost = requireHost()): Promise<Unlisten> {
  return host.listen(event, handler);
}

export function emit(event: string, payload?: unknown, host: QuilloryHost = requireHost()): Promise<void> {
  return host.emit(event, payload);
}
