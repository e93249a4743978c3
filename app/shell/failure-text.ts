// The failure screen's words, and the screen written without React: for a
// start that fails before React has loaded (the rest of the interface could
// not be fetched) or when React itself cannot render, so that a failed start
// never leaves an empty window. Imports nothing of React: the first script
// uses it.
import { errorText } from '../platform/errors';
import { isDesktopShell } from '../platform/shell';

export const databaseFailureTitle = 'Could not open the local database';
export const startFailureTitle = 'Quillory could not start';

export function restartAdvice(): string {
  return isDesktopShell() ? 'Restart the app.' : 'Close other tabs that have this app open and reload.';
}

export function writeFailureWithoutReact(container: HTMLElement, failure: unknown, title = databaseFailureTitle): void {
  const region = document.createElement('div');
  region.setAttribute('role', 'alert');
  region.className = 'startup-failure';
  region.style.padding = '24px';
  const heading = document.createElement('h1');
  heading.textContent = title;
  const message = document.createElement('p');
  message.textContent = errorText(failure);
  const advice = document.createElement('p');
  advice.textContent = restartAdvice();
  region.append(heading, message, advice);
  container.replaceChildren(region);
}
