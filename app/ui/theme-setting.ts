// The theme setting: light, dark or the system's appearance. "light" and
// "dark" are written to the root element's data-theme attribute; "system"
// removes it and the stylesheet's color-scheme follows the operating system.
// The choice is stored for every window, but applied at once only in the
// window that made it; the others take it at their next start.
//
// Reading and applying the stored choice imports nothing, so that the first
// script of a page applies it before anything is drawn.

export const themeChoices = ['system', 'light', 'dark'] as const;
export type Theme = (typeof themeChoices)[number];

export const themeKey = 'quillory.theme';

/** The page's web storage, if it may be used. */
export function themeStorage(): Storage | undefined {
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
    stored = themeStorage()?.getItem(themeKey);
  } catch {
    stored = undefined;
  }
  return isTheme(stored) ? stored : 'system';
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}
