// The theme setting: light, dark or the system's appearance. "light" and
// "dark" are written to the root element's data-theme attribute; "system"
// removes it and the stylesheet's color-scheme follows the operating system.
// The choice is stored for every window, but applied at once only in the
// window that made it; the others take it at their next start.
import { useEffect, useState } from 'react';

export const themeChoices = ['system', 'light', 'dark'] as const;
export type Theme = (typeof themeChoices)[number];

export const themeKey = 'quillory.theme';

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (themeChoices as readonly string[]).includes(value);
}

export function readTheme(): Theme {
  let stored: string | null | undefined;
  try {
    stored = storage()?.getItem(themeKey);
  } catch {
    stored = undefined;
  }
  return isTheme(stored) ? stored : 'system';
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

const listeners = new Set<() => void>();

export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function setTheme(theme: Theme): void {
  storage()?.setItem(themeKey, theme);
  applyTheme(theme);
  for (const listener of [...listeners]) listener();
}

/** The stored theme, re-rendering after every `setTheme` in this window. */
export function useTheme(): Theme {
  const [, setVersion] = useState(0);
  useEffect(() => subscribeTheme(() => setVersion((v) => v + 1)), []);
  return readTheme();
}
