// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuilloryHost } from '../../platform/host';
import { toastStore } from '../../ui/toast';
import { browserRevokeDelayMs, downloadEvent, saveFile } from './save-file';

let created: string[];
let revoked: string[];
let clicked: { href: string; download: string }[];

beforeEach(() => {
  created = [];
  revoked = [];
  clicked = [];
  let n = 0;
  URL.createObjectURL = () => {
    const url = `blob:quillory://localhost/${++n}`;
    created.push(url);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ href: this.href, download: this.download });
  });
  toastStore.set({ toasts: [] });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete globalThis.__QUILLORY_HOST__;
});

/** A desktop host whose download reports the test sends by hand. */
function fakeHost() {
  const handlers = new Set<(payload: unknown) => void>();
  const host: QuilloryHost = {
    label: 'main',
    invoke: async () => null,
    emit: async () => {},
    listen: async (event, handler) => {
      expect(event).toBe(downloadEvent);
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  globalThis.__QUILLORY_HOST__ = host;
  return {
    report: (payload: unknown) => [...handlers].forEach((handler) => handler(payload)),
    listening: () => handlers.size,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('saveFile', () => {
  it('in the desktop program keeps the address until the host has read it, then says where the file went', async () => {
    const host = fakeHost();
    const saving = saveFile('quillory-local-export.json', '{}', 'application/json');
    await settle();
    expect(clicked).toEqual([{ href: created[0], download: 'quillory-local-export.json' }]);
    host.report({ url: 'blob:quillory://localhost/other', ok: true, fileName: 'x.json' });
    await settle();
    expect(revoked).toEqual([]);
    host.report({ url: created[0], ok: true, fileName: 'quillory-local-export (1).json' });
    expect(await saving).toEqual({ ok: true, fileName: 'quillory-local-export (1).json' });
    expect(revoked).toEqual([created[0]]);
    expect(host.listening()).toBe(0);
    expect(toastStore.get().toasts.map((t) => t.message)).toEqual(['Saved quillory-local-export (1).json in Downloads']);
  });

  it('reports a download the host could not save', async () => {
    const host = fakeHost();
    const saving = saveFile('quillory-export.zip', new Uint8Array([80, 75]));
    await settle();
    host.report({ url: created[0], ok: false, error: 'No space left on device' });
    expect(await saving).toEqual({ ok: false });
    expect(revoked).toEqual([created[0]]);
    expect(toastStore.get().toasts.map((t) => t.message)).toEqual(['The download failed']);
  });

  it('in a browser revokes the address only after a grace period', async () => {
    vi.useFakeTimers();
    expect(await saveFile('quillory-export.zip', new Uint8Array([1]))).toEqual({ ok: true });
    expect(clicked).toHaveLength(1);
    vi.advanceTimersByTime(browserRevokeDelayMs - 1);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual([created[0]]);
  });
});
