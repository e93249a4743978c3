// The bridge object of the desktop shell, injected at document start into the
// top frame of pages of the embedded interface's own origin only.
(() => {
  const label = __QUILLORY_LABEL__;
  const token = __QUILLORY_TOKEN__;
  // Whether the window's clear parts show what lies behind it: false where the
  // window asked for transparency but no compositor runs, so the page paints
  // its own background there.
  const isTransparent = __QUILLORY_TRANSPARENT__;
  const channel = window.webkit.messageHandlers.quillory;
  const listeners = new Map();
  let nextListener = 1;

  async function invoke(command, args) {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    // Header line, then the arguments: JSON text never holds a raw line break.
    const message = JSON.stringify([token, String(command), bytes]) + '\n' +
      (bytes || args === undefined ? '{}' : JSON.stringify(args));
    const answer = JSON.parse(await channel.postMessage(message));
    if (answer.ok) return answer.value;
    throw new Error(answer.error);
  }

  async function listen(event, handler) {
    await invoke('plugin:event|listen', { event });
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const forEvent = listeners.get(event);
      if (forEvent && forEvent.delete(id)) {
        if (forEvent.size === 0) listeners.delete(event);
        invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
      }
    };
  }

  async function emit(event, payload) {
    await invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
  }

  function deliver(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) {
      try { handler(payload); } catch (e) { setTimeout(() => { throw e; }); }
    }
  }

  Object.defineProperty(window, '__QUILLORY_HOST_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__QUILLORY_HOST__', {
    value: Object.freeze({ label, isTransparent, invoke, listen, emit }),
    enumerable: true,
  });
})();
