// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastHost, toastStore } from '../ui/toast';
import { answerFlushRequests, flushDoneEvent, flushRequestEvent, registerFlushWriter } from '../platform/flush';
import { installTestHost, removeTestHost, type TestHost } from '../data/testing/test-host';
import { checkForUpdate, downloadUpdateInBackground, resetUpdates, updateFirstDelay, updateInterval, useUpdateChecks } from './updates';

const found = { rid: 3, version: '0.2.0', currentVersion: '0.1.0', date: '2024-05-06', body: '', rawJson: {} };

beforeEach(() => resetUpdates());
afterEach(() => {
  cleanup();
  removeTestHost();
  vi.useRealTimers();
  toastStore.set({ toasts: [] });
});

describe('checkForUpdate (the user’s check)', () => {
  const fail = () => {
    throw new Error('signature mismatch');
  };
  it.each([
    ['no newer version', { 'plugin:updater|check': null }, { kind: 'up-to-date' }, []],
    [
      'a newer version',
      { 'plugin:updater|check': found, 'plugin:updater|download_and_install': null },
      { kind: 'installed', version: '0.2.0' },
      [3],
    ],
    ['no network', { 'plugin:updater|check': fail }, { kind: 'failed' }, []],
    ['a bad signature', { 'plugin:updater|check': found, 'plugin:updater|download_and_install': fail }, { kind: 'failed' }, [3]],
    ['an answer without a version', { 'plugin:updater|check': { rid: 1 } }, { kind: 'failed' }, []],
  ])('%s', async (_name, answers, result, installed) => {
    const host = installTestHost('main', answers);
    await expect(checkForUpdate()).resolves.toEqual(result);
    expect(host.calls.filter((c) => c.command === 'plugin:updater|download_and_install').map((c) => c.args.rid)).toEqual(installed);
  });

  it('lets this window write what it holds before the install starts', async () => {
    const order: string[] = [];
    installTestHost('main', {
      'plugin:updater|check': found,
      'plugin:updater|download_and_install': () => void order.push('install'),
    });
    const unregister = registerFlushWriter(async () => {
      await Promise.resolve();
      order.push('flushed');
    });
    await checkForUpdate();
    unregister();
    expect(order).toEqual(['flushed', 'install']);
  });
});

describe('automatic update checks', () => {
  function mountIn(label: string | undefined, answers: Record<string, unknown>): { host?: TestHost; unmount: () => void } {
    const host = label === undefined ? undefined : installTestHost(label, answers);
    const { unmount } = renderHook(() => useUpdateChecks());
    return { host, unmount };
  }
  const checks = (host: TestHost) => host.commands().filter((c) => c === 'plugin:updater|check').length;

  it('check at 30 s and every 6 h from the mount, download only, and offer the install', async () => {
    vi.useFakeTimers();
    render(<ToastHost />);
    const { host, unmount } = mountIn('main', {
      'plugin:updater|check': found,
      'plugin:updater|download': null,
      'plugin:updater|install': null,
    });
    await act(() => vi.advanceTimersByTimeAsync(updateFirstDelay - 1));
    expect(checks(host!)).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks(host!)).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(updateInterval - updateFirstDelay));
    expect(checks(host!)).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(updateInterval));
    expect(checks(host!)).toBe(3);
    // Downloaded once, never installed by the timer.
    expect(host!.commands().filter((c) => c === 'plugin:updater|download')).toHaveLength(1);
    expect(host!.commands()).not.toContain('plugin:updater|install');
    expect(host!.commands()).not.toContain('plugin:updater|download_and_install');

    fireEvent.click(screen.getAllByRole('button', { name: 'Restart to update' })[0]!);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host!.calls.filter((c) => c.command === 'plugin:updater|install').map((c) => c.args.rid)).toEqual([3]);

    unmount();
    await act(() => vi.advanceTimersByTimeAsync(updateInterval * 3));
    expect(checks(host!)).toBe(3);
  });

  it.each([['quick-add'], ['note-n1'], [undefined]])('never check in the %s window', async (label) => {
    vi.useFakeTimers();
    const { host } = mountIn(label, { 'plugin:updater|check': found });
    await act(() => vi.advanceTimersByTimeAsync(updateInterval * 2));
    expect(host ? checks(host) : 0).toBe(0);
  });
});

describe('one check or install at a time', () => {
  it('skips an automatic check while another runs; the user’s check waits, then installs what was downloaded', async () => {
    let finishDownload!: () => void;
    const host = installTestHost('main', {
      'plugin:updater|check': found,
      'plugin:updater|download': () => new Promise<null>((resolve) => (finishDownload = () => resolve(null))),
      'plugin:updater|install': null,
    });
    const background = downloadUpdateInBackground();
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:updater|download'));
    expect(await downloadUpdateInBackground()).toBeUndefined();
    const manual = checkForUpdate();
    await Promise.resolve();
    expect(host.commands()).toEqual(['plugin:updater|check', 'plugin:updater|download']);
    finishDownload();
    expect(await background).toEqual({ rid: 3, version: '0.2.0' });
    expect(await manual).toEqual({ kind: 'installed', version: '0.2.0' });
    expect(host.commands()).toEqual(['plugin:updater|check', 'plugin:updater|download', 'plugin:updater|install']);
  });
});

describe('installing at quit', () => {
  it('installs what the timer downloaded when the program quits, before this window answers; a note window closing installs nothing', async () => {
    vi.useFakeTimers();
    let finishInstall!: () => void;
    const host = installTestHost('main', {
      'plugin:updater|check': found,
      'plugin:updater|download': null,
      'plugin:updater|install': () => new Promise<null>((resolve) => (finishInstall = () => resolve(null))),
    });
    const answers: unknown[] = [];
    await host.listen(flushDoneEvent, (payload) => void answers.push(payload));
    const stopAnswering = await answerFlushRequests(host)!;
    const { unmount } = renderHook(() => useUpdateChecks());

    host.deliver(flushRequestEvent, { labels: ['main'] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(answers).toHaveLength(1);
    expect(host.commands()).toEqual([]);

    await act(() => vi.advanceTimersByTimeAsync(updateFirstDelay));
    expect(host.commands()).toEqual(['plugin:updater|check', 'plugin:updater|download']);
    host.deliver(flushRequestEvent, { labels: ['note-n1'] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host.commands()).not.toContain('plugin:updater|install');

    host.deliver(flushRequestEvent, { labels: ['main', 'note-n1'] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host.calls.filter((c) => c.command === 'plugin:updater|install').map((c) => c.args.rid)).toEqual([3]);
    expect(answers).toHaveLength(1);
    finishInstall();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(answers).toEqual([{ label: 'main' }, { label: 'main' }]);

    // Installed once: the install's own request to flush finds nothing left to install.
    host.deliver(flushRequestEvent, { labels: ['main'] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(host.commands().filter((c) => c === 'plugin:updater|install')).toHaveLength(1);
    unmount();
    stopAnswering();
  });

  it('quits without waiting for a download that is still running', async () => {
    const host = installTestHost('main', {
      'plugin:updater|check': found,
      'plugin:updater|download': () => new Promise<null>(() => undefined),
    });
    const answers: unknown[] = [];
    await host.listen(flushDoneEvent, (payload) => void answers.push(payload));
    const stopAnswering = await answerFlushRequests(host)!;
    const { unmount } = renderHook(() => useUpdateChecks());
    void downloadUpdateInBackground();
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:updater|download'));
    host.deliver(flushRequestEvent, { labels: ['main'] });
    await vi.waitFor(() => expect(answers).toEqual([{ label: 'main' }]));
    expect(host.commands()).not.toContain('plugin:updater|install');
    unmount();
    stopAnswering();
  });
});
