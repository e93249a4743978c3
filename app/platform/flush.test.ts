import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerFlushRequests, flushDoneEvent, flushRequestEvent, registerFlushWriter } from './flush';
import type { QuilloryHost } from './host';

function fakeHost(label: string) {
  const listeners = new Map<string, (payload: unknown) => void>();
  const emitted: { event: string; payload: unknown }[] = [];
  const host: QuilloryHost = {
    label,
    invoke: async () => null,
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    emit: async (event, payload) => {
      emitted.push({ event, payload });
    },
  };
  return { host, emitted, request: (payload: unknown) => listeners.get(flushRequestEvent)?.(payload) };
}

const removals: (() => void)[] = [];
afterEach(() => removals.splice(0).forEach((remove) => remove()));

describe('flush requests', () => {
  it('answers only after pending writes finish, and only for its own label', async () => {
    const { host, emitted, request } = fakeHost('note-a');
    await answerFlushRequests(host);
    let finish!: () => void;
    const written = vi.fn();
    removals.push(registerFlushWriter(() => new Promise<void>((resolve) => (finish = resolve)).then(written)));

    request({ labels: ['note-b'] });
    request({ labels: 'note-a' });
    await Promise.resolve();
    expect(emitted).toEqual([]);

    request({ labels: ['note-b', 'note-a'] });
    await Promise.resolve();
    expect(emitted).toEqual([]);
    finish();
    await vi.waitFor(() => expect(emitted).toEqual([{ event: flushDoneEvent, payload: { label: 'note-a' } }]));
    expect(written).toHaveBeenCalledOnce();
  });

  it('still answers when a writer fails', async () => {
    const { host, emitted, request } = fakeHost('main');
    await answerFlushRequests(host);
    const reportError = vi.fn();
    vi.stubGlobal('reportError', reportError);
    removals.push(() => vi.unstubAllGlobals());
    removals.push(registerFlushWriter(() => Promise.reject(new Error('disk full'))));

    request({ labels: ['main'] });
    await vi.waitFor(() => expect(emitted).toHaveLength(1));
    expect(reportError).toHaveBeenCalledWith(expect.objectContaining({ message: 'disk full' }));
  });
});
