// The bridge object of the desktop shell, injected at document start into the
// top frame of pages of the embedded interface's own origin only.
(() => {
  const label = __QUILLORY_LABEL__;
  const token = __QUILLORY_TOKEN__;
  // Whether the window's clear parts show what lies behind it: false where the
  // window asked for transparency but no compositor runs, so the page paints
  // its own background there.
  const isTransparent = __QUILLORY_TRANSPARENT__;
  // The font families installed on this system (null where none are known):
  // the page's font stacks keep only these and the generic families.
  const fontFamilies = __QUILLORY_FONT_FAMILIES__;
  const channel = window.webkit.messageHandlers.quillory;
  const listeners = new Map();
  let nextListener = 1;
  let nextCall = 1;
  // Arguments longer than this travel in parts, each answered before the
  // next is sent, so a large call never holds the host's main thread for long.
  const PART = 512 * 1024;

  // Each call is a header line, then the arguments: JSON text never holds a
  // raw line break. The header of a call with JSON arguments depends on the
  // command alone, so it is written once per command; a page makes few.
  const headers = new Map();
  const MAX_HEADERS = 64;
  function headerLine(name, bytes) {
    if (bytes) return JSON.stringify([token, name, true]) + '\n';
    let line = headers.get(name);
    if (line === undefined) {
      line = JSON.stringify([token, name, false]) + '\n';
      if (headers.size < MAX_HEADERS) headers.set(name, line);
    }
    return line;
  }

  function settle(text) {
    const answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw new Error(answer.error);
  }

  function post(message) {
    return channel.postMessage(message).then(settle);
  }

  // A plain function, not an async one: a call's promise is the reply's own,
  // with no promise of its own to wait on it.
  function invoke(command, args) {
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const text = bytes || args === undefined ? '{}' : JSON.stringify(args);
      const name = String(command);
      if (text.length <= PART) return post(headerLine(name, bytes) + text);
      return invokeInParts(name, bytes, text);
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  async function invokeInParts(name, bytes, text) {
    const pieces = [];
    for (let at = 0; at < text.length;) {
      let end = Math.min(at + PART, text.length);
      // Never between the two halves of a surrogate pair.
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
      pieces.push(text.slice(at, end));
      at = end;
    }
    const id = nextCall++;
    let answer;
    for (let part = 0; part < pieces.length; part++)
      answer = await post(JSON.stringify([token, name, bytes, id, part, pieces.length]) + '\n' + pieces[part]);
    return answer;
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
      try {
        handler(payload);
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  }

  Object.defineProperty(window, '__QUILLORY_HOST_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__QUILLORY_HOST__', {
    value: Object.freeze({ label, isTransparent, fontFamilies, invoke, listen, emit }),
    enumerable: true,
  });
})();
