// Which shell the page runs in: the desktop program (its bridge object is
// present from the first script on) or a plain browser. The answer never
// changes during a page's life.
import { findHost } from './host';
import { narrowFontStacks } from './font-stacks';

export function isDesktopShell(): boolean {
  return findHost() !== undefined;
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

export function isMacDesktop(): boolean {
  return isDesktopShell() && userAgent().includes('Mac OS X');
}

/** Whether a browser page runs on Linux (Android's browsers name Linux too). */
function isLinuxBrowser(): boolean {
  const agent = userAgent();
  return agent.includes('Linux') && !agent.includes('Android');
}

/** Whether the system the page runs on uses Command where others use Ctrl (desktop or browser). */
export function isAppleSystem(): boolean {
  return /Mac OS X|Macintosh|iPhone|iPad/.test(userAgent());
}

/** A shortcut of Ctrl (Command on Apple systems) and `key`, as that system writes it: "⌘K", "Ctrl+K". */
export function modShortcutText(key: string): string {
  return isAppleSystem() ? `\u2318${key}` : `Ctrl+${key}`;
}

/**
 * Marks the root element for the desktop stylesheet rules and keeps of its
 * font stacks only the families the system has. A browser page is marked only
 * on Linux, whose font stack leaves out the families Linux never has.
 */
export function applyShellAttributes(root: HTMLElement = document.documentElement): void {
  const host = findHost();
  if (!host) {
    if (isLinuxBrowser()) root.dataset.os = 'linux';
    return;
  }
  root.dataset.shell = 'desktop';
  root.dataset.os = isMacDesktop() ? 'macos' : 'other';
  narrowFontStacks(root, host.fontFamilies);
}
