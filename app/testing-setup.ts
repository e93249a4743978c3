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
import { afterAll, vi } from 'vitest';
import '../tests/support/vitest-waits';
import { waitTimeoutMs } from '../tests/support/wait';

// Where the first file in a window keeps what it found there (see kept()).
const keptKey = Symbol.for('quillory.testWindow');

vi.useRealTimers();
vi.unstubAllGlobals();
vi.unstubAllEnvs();
// What the tests and the interface set on the global object.
const globals = globalThis as { __QUILLORY_HOST__?: unknown; IS_REACT_ACT_ENVIRONMENT?: boolean };
delete globals.__QUILLORY_HOST__;
delete globals.IS_REACT_ACT_ENVIRONMENT;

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

// The next file in this worker loads the interface's own modules afresh: it
// starts with none of this file's module state (the window's router made on
// first use, the one registered for `navigate`, the notices on the screen).
// The packages they use (React, the editor, the test libraries) stay loaded.
afterAll(() => {
  vi.resetModules();
});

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
