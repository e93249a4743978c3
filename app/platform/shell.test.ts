// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyShellAttributes, isDesktopShell, isMacDesktop, modShortcutText } from './shell';
import type { QuilloryHost } from './host';

afterEach(() => {
  vi.unstubAllGlobals();
  globalThis.__QUILLORY_HOST__ = undefined;
  delete document.documentElement.dataset.shell;
  delete document.documentElement.dataset.os;
});

describe('shell detection', () => {
  it.each([
    ['X11; Linux x86_64', 'linux'],
    ['Linux; Android 14; Pixel 8', undefined],
    ['X11; CrOS x86_64 14541.0.0', undefined],
    ['Windows NT 10.0; Win64; x64', undefined],
    ['Macintosh; Intel Mac OS X 14_5', undefined],
  ])('in a browser on %s marks the system as %s and nothing else', (system, os) => {
    vi.stubGlobal('navigator', { userAgent: `Mozilla/5.0 (${system}) AppleWebKit/537.36` });
    expect(isDesktopShell()).toBe(false);
    expect(isMacDesktop()).toBe(false);
    applyShellAttributes();
    expect(document.documentElement.hasAttribute('data-shell')).toBe(false);
    expect(document.documentElement.dataset.os).toBe(os);
  });

  it('marks the desktop shell by the bridge object', () => {
    globalThis.__QUILLORY_HOST__ = { label: 'main', invoke: async () => null } as unknown as QuilloryHost;
    expect(isDesktopShell()).toBe(true);
    applyShellAttributes();
    expect(document.documentElement.dataset.shell).toBe('desktop');
    expect(document.documentElement.dataset.os).toBe('other');
  });

  it("keeps of the page's font stacks the families the host lists", () => {
    const root = document.documentElement;
    root.style.setProperty('--font-sans', `'Segoe UI', Inter, sans-serif`);
    globalThis.__QUILLORY_HOST__ = { label: 'main', fontFamilies: ['Inter'], invoke: async () => null } as unknown as QuilloryHost;
    applyShellAttributes();
    expect(root.style.getPropertyValue('--font-sans')).toBe('Inter, sans-serif');
    root.removeAttribute('style');
  });
});

describe('shortcut texts', () => {
  it.each([
    ['X11; Linux x86_64', 'Ctrl+K'],
    ['Windows NT 10.0; Win64; x64', 'Ctrl+K'],
    ['Macintosh; Intel Mac OS X 14_5', '\u2318K'],
  ])('on %s: %s', (system, text) => {
    vi.stubGlobal('navigator', { userAgent: `Mozilla/5.0 (${system}) AppleWebKit/537.36` });
    expect(modShortcutText('K')).toBe(text);
  });
});
