// Test set-up shared by every test file. The machines that run the tests are
// shared and loaded: waits for a condition get time enough to see it, the
// same scaled default for vitest's waits and Testing Library's. Only files
// that run in a DOM use Testing Library; the others do not load it.
//
// When a worker runs file after file in one process (vitest's `isolate:
// false`), the files that run in a DOM share the worker's one window. Each
// file starts here from what a process of its own would give it, whatever
// the file before it left: real timers, no stubbed globals or environment variables,
// the address "/", empty storage, an empty document, the DOM's prototypes as
// they came, none of the earlier file's listeners on the window or the
// document, and the interface's modules loaded afresh.
import { writeSync } from 'node:fs';
import { afterAll, beforeAll, expect, vi } from 'vitest';
import '../tests/support/vitest-waits';
import { waitTimeoutMs } from '../tests/support/wait';

// Where the first file in a window keeps what it found there (see kept()).
const keptKey = Symbol.for('quillory.testWindow');
// Where the worker keeps the timers and frames the current file asked for.
const timersKey = Symbol.for('quillory.testTimers');
// Where the worker process keeps the file it runs (see its exit event below).
const exitNoteKey = Symbol.for('quillory.testWorkerExit');

vi.useRealTimers();
vi.unstubAllGlobals();
vi.unstubAllEnvs();
// What the tests and the interface set on the global object.
const globals = globalThis as { __QUILLORY_HOST__?: unknown; IS_REACT_ACT_ENVIRONMENT?: boolean };
delete globals.__QUILLORY_HOST__;
delete globals.IS_REACT_ACT_ENVIRONMENT;
cancelTimersLeft();
// Marks and measures the earlier file's code set (a screen notes that it
// has painted once, and does not again).
performance.clearMarks();
performance.clearMeasures();

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/dom');
  configure({ asyncUtilTimeout: waitTimeoutMs });
  removeListenersLeftOn([window, document]);
  // The members that tests stub on the DOM's prototypes (layout the test
  // document lacks), and those libraries set on the document to mark it as
  // one they listen to (React, Testing Library's user events): without the
  // mark, they listen again.
  restoreMembers([Node.prototype, Element.prototype, HTMLElement.prototype, Range.prototype, Selection.prototype, document]);
  history.replaceState(null, '', '/');
  localStorage.clear();
  sessionStorage.clear();
  const root = document.documentElement;
  for (const name of root.getAttributeNames()) root.removeAttribute(name);
  document.head.replaceChildren();
  document.body.replaceChildren();
  for (const name of document.body.getAttributeNames()) document.body.removeAttribute(name);
}

// The kit's select list asks for pointer capture and scrolls its chosen entry
// into view; the test document has neither.
if (typeof Element !== 'undefined') {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
}

// vitest ends a worker by asking it to stop, and reports any other end only
// as "Worker exited unexpectedly". A worker that ends unasked says here how,
// in or after which file, and with how much memory in use.
const worker = process as NodeJS.Process & { [exitNoteKey]?: { file?: string; stopping?: boolean } };
if (!worker[exitNoteKey]) {
  const note: { file?: string; stopping?: boolean } = (worker[exitNoteKey] = {});
  process.on('message', (message: { type?: string } | null) => {
    if (message?.type === 'stop') note.stopping = true;
  });
  process.on('exit', (code) => {
    if (note.stopping) return;
    const { rss, heapUsed } = process.memoryUsage();
    const mb = (bytes: number) => Math.round(bytes / 2 ** 20);
    writeSync(
      2,
      `test worker ${process.pid} ends unasked with code ${code} in or after ${note.file ?? 'no file'} (${mb(rss)} MB resident, ${mb(heapUsed)} MB heap)\n`,
    );
  });
}
beforeAll(() => {
  worker[exitNoteKey]!.file = expect.getState().testPath;
});

// The next file in this worker loads the interface's own modules afresh: it
// starts with none of this file's module state (the window's router made on
// first use, the one registered for `navigate`, the notices on the screen).
// The packages they use (React, the editor, the test libraries) stay loaded.
afterAll(() => {
  vi.resetModules();
});

// A timer, an interval or an animation frame that a file leaves pending (a
// component it did not unmount, a poller it did not stop) would run its
// code during the next file: a stubbed `requestAnimationFrame` of the next
// file would hear the earlier file's frames. The worker's timer functions
// are wrapped on first use to note what is pending, and each file cancels
// what the one before it left.
interface Pending {
  handle: unknown;
  cancel: (handle: unknown) => void;
}

function cancelTimersLeft(): void {
  const holder = globalThis as typeof globalThis & { [timersKey]?: Set<Pending> };
  const pending = (holder[timersKey] ??= new Set());
  for (const entry of [...pending]) entry.cancel(entry.handle);
  pending.clear();
  notePending(pending, 'setTimeout', 'clearTimeout', true);
  notePending(pending, 'setInterval', 'clearInterval', false);
  notePending(pending, 'requestAnimationFrame', 'cancelAnimationFrame', true);
}

type TimerFunction = ((...args: unknown[]) => unknown) & { [timersKey]?: true };

// Wraps `start` and `cancel` on the global object, unless they are wrapped
// already, so that `pending` holds what was started and is neither done nor
// cancelled. `once`: running the callback ends it (not so an interval's).
function notePending(pending: Set<Pending>, start: string, cancel: string, once: boolean): void {
  const scope = globalThis as unknown as Record<string, TimerFunction | undefined>;
  const startTimer = scope[start];
  const cancelTimer = scope[cancel];
  if (!startTimer || !cancelTimer || startTimer[timersKey]) return;
  const byHandle = new Map<unknown, Pending>();
  const forget = (handle: unknown) => {
    const entry = byHandle.get(key(handle));
    if (entry) pending.delete(entry);
    byHandle.delete(key(handle));
  };
  const wrappedStart: TimerFunction = function (this: unknown, callback: unknown, ...rest: unknown[]) {
    if (typeof callback !== 'function') return startTimer.call(this ?? globalThis, callback, ...rest);
    const handle = startTimer.call(
      this ?? globalThis,
      function (this: unknown, ...args: unknown[]) {
        if (once) forget(handle);
        return (callback as (...args: unknown[]) => unknown).apply(this, args);
      },
      ...rest,
    );
    const entry = { handle, cancel: (value: unknown) => cancelTimer.call(globalThis, value) };
    pending.add(entry);
    byHandle.set(key(handle), entry);
    return handle;
  };
  const wrappedCancel: TimerFunction = function (this: unknown, handle: unknown) {
    forget(handle);
    return cancelTimer.call(this ?? globalThis, handle);
  };
  // Node's timer functions carry members of their own (their promise forms).
  for (const [wrapped, original] of [
    [wrappedStart, startTimer],
    [wrappedCancel, cancelTimer],
  ]) {
    for (const name of Reflect.ownKeys(original)) {
      if (!Object.hasOwn(wrapped, name)) Object.defineProperty(wrapped, name, Object.getOwnPropertyDescriptor(original, name)!);
    }
    Object.defineProperty(wrapped, timersKey, { value: true });
  }
  scope[start] = wrappedStart;
  scope[cancel] = wrappedCancel;
}

// Node's timers are cancelled by the object or by its number alike.
function key(handle: unknown): unknown {
  return typeof handle === 'object' && handle !== null && Symbol.toPrimitive in handle ? Number(handle) : handle;
}

// What the first file in this window found, kept on the window itself: this
// module is loaded afresh for every file.
interface Kept {
  listeners: Map<EventTarget, Listener[]>;
  members: Map<object, Map<PropertyKey, PropertyDescriptor>>;
}
type Listener = { type: string; listener: EventListenerOrEventListenerObject; capture: boolean };

function kept(): Kept {
  const holder = window as Window & { [keptKey]?: Kept };
  return (holder[keptKey] ??= { listeners: new Map(), members: new Map() });
}

// A listener a file adds to the window or the document (its own, or one of a
// component or module it left running) would hear the next file's events:
// a window's leftover key bindings would navigate the next file's page. Each
// target's `addEventListener` is wrapped on first use to note what is added
// from then on, and each file removes what the one before it left.
function removeListenersLeftOn(targets: EventTarget[]): void {
  for (const target of targets) {
    const noted = kept().listeners.get(target);
    if (!noted) {
      kept().listeners.set(target, noteListeners(target));
      continue;
    }
    for (const { type, listener, capture } of noted.splice(0)) target.removeEventListener(type, listener, capture);
  }
}

function noteListeners(target: EventTarget): Listener[] {
  const noted: Listener[] = [];
  const add = target.addEventListener;
  const remove = target.removeEventListener;
  const captures = (options?: boolean | EventListenerOptions) => (typeof options === 'boolean' ? options : Boolean(options?.capture));
  const find = (type: string, listener: EventListenerOrEventListenerObject, capture: boolean) =>
    noted.findIndex((entry) => entry.type === type && entry.listener === listener && entry.capture === capture);
  target.addEventListener = function (type, listener, options) {
    if (listener && find(type, listener, captures(options)) === -1) noted.push({ type, listener, capture: captures(options) });
    add.call(this, type, listener, options);
  };
  target.removeEventListener = function (type, listener, options) {
    const index = listener ? find(type, listener, captures(options)) : -1;
    if (index !== -1) noted.splice(index, 1);
    remove.call(this, type, listener, options);
  };
  return noted;
}

// Puts back the own members of each object as the first file found them:
// a stub one file set (a rectangle for layout, a member the test document
// lacks) is gone for the next.
function restoreMembers(objects: object[]): void {
  for (const object of objects) {
    const first = kept().members.get(object);
    if (!first) {
      kept().members.set(object, new Map(Reflect.ownKeys(object).map((key) => [key, Object.getOwnPropertyDescriptor(object, key)!])));
      continue;
    }
    for (const key of Reflect.ownKeys(object)) {
      if (!first.has(key)) Reflect.deleteProperty(object, key);
    }
    for (const [key, descriptor] of first) {
      if (!sameDescriptor(Object.getOwnPropertyDescriptor(object, key), descriptor)) Object.defineProperty(object, key, descriptor);
    }
  }
}

function sameDescriptor(a: PropertyDescriptor | undefined, b: PropertyDescriptor): boolean {
  return (
    a !== undefined &&
    a.value === b.value &&
    a.get === b.get &&
    a.set === b.set &&
    a.writable === b.writable &&
    a.enumerable === b.enumerable
  );
}

export {};
