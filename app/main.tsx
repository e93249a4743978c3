// The page's first script, kept to a few kilobytes: it marks the page for
// its shell and theme, draws the sign-in page at once where a signed-out
// window shows it first (shell/early-sign-in.ts), and loads the rest of the
// interface, React included, afterwards. Where the early page was drawn, the
// rest is asked for once the browser reports that paint, so that its loading
// does not compete with it; everywhere else at once.
import './shell/styles/index.css';
import { paintSignInEarly, showsSignInFirst } from './shell/early-sign-in';
import { applyShellAttributes } from './platform/shell';
import { webStorage } from './account/web-storage';
import { applyTheme, readTheme } from './ui/theme-setting';
import { startFailureTitle, writeFailureWithoutReact } from './shell/failure-text';

/** How long the rest waits for a paint that may never be reported (a window not shown yet). */
const paintWaitMs = 250;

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
  // Start-up reports its own failures on the page; what is left is the rest
  // not arriving at all (the service gone, a stale page after an update).
  void import('./shell/startup').then(
    ({ startApp }) => startApp(root),
    (failure: unknown) => {
      console.error(failure);
      writeFailureWithoutReact(root, failure, startFailureTitle);
    },
  );
}

/** Calls `then` once the browser reports the page's first contentful paint; false where it reports no paints. */
function afterContentfulPaint(then: () => void): boolean {
  if (typeof PerformanceObserver === 'undefined' || !PerformanceObserver.supportedEntryTypes?.includes('paint')) return false;
  const observer = new PerformanceObserver((list) => {
    if (!list.getEntries().some((entry) => entry.name === 'first-contentful-paint')) return;
    observer.disconnect();
    then();
  });
  observer.observe({ type: 'paint', buffered: true });
  return true;
}

if (paintFirstScreen(container) && document.visibilityState !== 'hidden') {
  // The report comes once the frame is shown, which is later than a task
  // queued from the frame's own callbacks would run.
  const start = () => startRest(container);
  if (!afterContentfulPaint(start)) requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, paintWaitMs);
} else {
  startRest(container);
}
