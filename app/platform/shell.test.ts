// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { applyShellAttributes, isDesktopShell, isMacDesktop } from './shell';
import type { QuilloryHost } from './host';

afterEach(() => {
  globalThis.__QUILLORY_HOST__ = undefined;
  delete document.documentElement.dataset.shell;
  delete document.documentElement.dataset.os;
});

describe('shell detection', () => {
  it('marks nothing in a browser', () => {
    expect(isDesktopShell()).toBe(false);
    expect(isMacDesktop()).toBe(false);
    applyShellAttributes();
    expect(document.documentElement.hasAttribute('data-shell')).toBe(false);
    expect(document.documentElement.hasAttribute('data-os')).toBe(false);
  });

  it('marks the desktop shell by the bridge object', () => {
    globalThis.__QUILLORY_HOST__ = { label: 'main', invoke: async () => null } as unknown as QuilloryHost;
    expect(isDesktopShell()).toBe(true);
    applyShellAttributes();
    expect(document.documentElement.dataset.shell).toBe('desktop');
    expect(document.documentElement.dataset.os).toBe('other');
  });
});
