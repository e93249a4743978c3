// The declaration must come along wherever this file is compiled (the integration tests too).
// eslint-disable-next-line @typescript-eslint/triple-slash-reference
/// <reference path="./jsdom.d.ts" />
// A page for editor tests that also talk to the real service: jsdom's window
// for everything the editor needs, while Node keeps its own typed arrays and
// text coders (vitest's jsdom environment replaces those with the page's, and
// bytes from sockets and SQLite would then fail every `instanceof` check).
import { JSDOM } from 'jsdom';

export function installDom(): () => void {
  const dom = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true, url: 'http://localhost/' });
  const window = dom.window as unknown as Record<string, unknown>;
  const added: string[] = [];
  for (const key of Object.getOwnPropertyNames(window)) {
    if (key in globalThis) continue;
    let value: unknown;
    try {
      value = window[key];
    } catch {
      continue;
    }
    Object.defineProperty(globalThis, key, { configurable: true, writable: true, value });
    added.push(key);
  }
  for (const key of ['window', 'document', 'navigator'] as const) {
    Object.defineProperty(globalThis, key, { configurable: true, writable: true, value: window[key === 'window' ? 'window' : key] });
    added.push(key);
  }
  return () => {
    for (const key of added) delete (globalThis as Record<string, unknown>)[key];
    dom.window.close();
  };
}
