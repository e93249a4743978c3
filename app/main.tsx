// The page's first script, kept to a few kilobytes: it marks the page for
// its shell and theme, draws the sign-in page at once where a signed-out
// window shows it first (shell/early-sign-in.ts), and loads the rest of the
// interface, React included, afterwards. Where the early page was drawn, the
// rest is asked for once that paint is on its way, so that its loading does
// not compete with it; everywhere else at once.
import './shell/styles/index.css';
import { paintSignInEarly, showsSignInFirst } from './shell/early-sign-in';
import { applyShellAttributes } from './platform/shell';
import { webStorage } from './account/web-storage';
import { applyTheme, readTheme } from './ui/theme-setting';

/** How long the rest waits for a frame that may never come (a window not shown yet). */
const frameWaitMs = 100;

const container = document.getElementById('root');
if (!container) throw new Error('#root is missing');

function paintFirstScreen(root: HTMLElement): boolean {
  try {
    applyShellAttributes();
    applyTheme(readTheme());
    if (!showsSignInFirst(window.location.pathname, webStorage(), Date.now())) return false;
    paintSignInEarly(root);
    return true;
  } catch (failure) {
    // Start-up draws the page itself and reports what fails there.
    console.error(failure);
    root.replaceChildren();
    return false;
  }
}

let started = false;
function startRest(root: HTMLElement): void {
  if (started) return;
  started = true;
  void import('./shell/startup').then(({ startApp }) => startApp(root));
}

if (paintFirstScreen(container) && document.visibilityState !== 'hidden') {
  // A frame's callbacks run before it is drawn; a task queued from one runs after.
  requestAnimationFrame(() => setTimeout(() => startRest(container), 0));
  setTimeout(() => startRest(container), frameWaitMs);
} else {
  startRest(container);
}
