// The theme setting in React: changing it, and the hook that follows the
// changes. The stored choice and its application live in theme-setting.ts.
import { useEffect, useState } from 'react';
import { applyTheme, readTheme, themeKey, themeStorage, type Theme } from './theme-setting';

export { applyTheme, readTheme, themeChoices, themeKey, type Theme } from './theme-setting';

const listeners = new Set<() => void>();

export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function setTheme(theme: Theme): void {
  themeStorage()?.setItem(themeKey, theme);
  applyTheme(theme);
  for (const listener of [...listeners]) listener();
}

/** The stored theme, re-rendering after every `setTheme` in this window. */
export function useTheme(): Theme {
  const [, setVersion] = useState(0);
  useEffect(() => subscribeTheme(() => setVersion((v) => v + 1)), []);
  return readTheme();
}
