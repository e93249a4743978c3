// The desktop host's window operations and launch at login, for the window
// that runs this copy of the interface. Every call goes through the command
// bridge (host.ts); in a browser these are never offered.
import { findHost, invoke, listen, requireHost, type Unlisten } from './host';

export const windowFocusEvent = 'quillory://window-focus';

/** "main", "quick-add" or "note-<id>"; undefined in a browser. */
export function currentWindowLabel(): string | undefined {
  return findHost()?.label;
}

export function hideCurrentWindow(): Promise<unknown> {
  return invoke('plugin:window|hide', { label: requireHost().label });
}

/** Closes this window; a note window is destroyed, main and quick-add only hide. */
export function closeCurrentWindow(): Promise<unknown> {
  return invoke('plugin:window|close', { label: requireHost().label });
}

/** Calls `onFocus` each time this window gains the keyboard focus; resolves to the stop function. */
export async function onWindowFocused(onFocus: () => void): Promise<Unlisten> {
  const label = requireHost().label;
  return listen(windowFocusEvent, (payload) => {
    if ((payload as { label?: unknown } | null)?.label === label) onFocus();
  });
}

/** Opens (or brings forward) the note's own window; rejects with the host's text. */
export async function openNoteWindow(noteId: string): Promise<null> {
  await invoke('open_note_window', { noteId });
  return null;
}

export async function isLaunchAtLoginEnabled(): Promise<boolean> {
  return (await invoke<boolean>('plugin:autostart|is_enabled')) === true;
}

export async function setLaunchAtLogin(enabled: boolean): Promise<void> {
  await invoke(enabled ? 'plugin:autostart|enable' : 'plugin:autostart|disable');
}
