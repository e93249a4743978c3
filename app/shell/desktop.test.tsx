// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastHost, toastStore } from '../ui/toast';
import { closeCurrentWindow, hideCurrentWindow, onWindowFocused, openNoteWindow, windowFocusEvent } from '../platform/desktop';
import { DesktopSettings, launchAtLoginFailedText } from './desktop-settings';
import { installTestHost, removeTestHost } from '../data/testing/test-host';
import { resetUpdates } from './updates';

beforeEach(() => resetUpdates());
afterEach(() => {
  cleanup();
  removeTestHost();
  toastStore.set({ toasts: [] });
});

describe('window operations', () => {
  it('act on the calling window and hear only its own focus', async () => {
    const host = installTestHost('note-n1', {
      'plugin:window|hide': null,
      'plugin:window|close': null,
      open_note_window: (args: Record<string, unknown>) => {
        if (!/^[A-Za-z0-9-]{1,64}$/.test(String(args.noteId))) throw new Error('invalid note id');
        return null;
      },
    });
    await hideCurrentWindow();
    await closeCurrentWindow();
    expect(host.calls.map((c) => [c.command, c.args.label])).toEqual([
      ['plugin:window|hide', 'note-n1'],
      ['plugin:window|close', 'note-n1'],
    ]);
    await expect(openNoteWindow('n-2')).resolves.toBeNull();
    await expect(openNoteWindow('a.b')).rejects.toThrow('invalid note id');

    const focused = vi.fn();
    const stop = await onWindowFocused(focused);
    host.deliver(windowFocusEvent, { label: 'main' });
    host.deliver(windowFocusEvent, { label: 'note-n1' });
    stop();
    host.deliver(windowFocusEvent, { label: 'note-n1' });
    expect(focused).toHaveBeenCalledTimes(1);
  });
});

describe('desktop settings', () => {
  it('switches launch at login, and shows the truth with a message when the host cannot', async () => {
    let enabled = false;
    const host = installTestHost('main', {
      'plugin:autostart|is_enabled': () => enabled,
      'plugin:autostart|enable': () => {
        enabled = true;
        return null;
      },
      'plugin:autostart|disable': () => {
        throw new Error('read-only autostart folder');
      },
    });
    vi.stubGlobal('reportError', vi.fn());
    render(
      <>
        <DesktopSettings />
        <ToastHost />
      </>,
    );
    const box = screen.getByRole('checkbox', { name: 'Launch at login' });
    await waitFor(() => expect(host.commands()).toContain('plugin:autostart|is_enabled'));
    expect(box.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(box);
    expect(box.getAttribute('aria-checked')).toBe('true');
    await waitFor(() => expect(enabled).toBe(true));
    fireEvent.click(box);
    await screen.findByText(launchAtLoginFailedText);
    await waitFor(() => expect(box.getAttribute('aria-checked')).toBe('true'));
    expect(screen.getByText('Ctrl+Shift+Space')).toBeTruthy();
    vi.unstubAllGlobals();
  });

  it('says "Updates" until the user checks, then the result', async () => {
    installTestHost('main', { 'plugin:autostart|is_enabled': false, 'plugin:updater|check': null });
    render(<DesktopSettings />);
    expect(screen.getByText('Updates')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(true);
    await screen.findByText('You are on the latest version.');
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
