// @vitest-environment jsdom
// Run before testing-setup.starts-clean.fixture.ts in one worker by
// testing-setup.test.ts: leaves behind everything a test file can leave.
import { it, vi } from 'vitest';
import { showToast, toastStore } from './ui/toast';

it('leaves state behind', () => {
  const left = globalThis as Record<string, unknown>;
  left.earlierFileRan = true;
  left.eventsHeardByEarlierFile = 0;
  const hear = () => void (left.eventsHeardByEarlierFile = Number(left.eventsHeardByEarlierFile) + 1);
  window.addEventListener('keydown', hear);
  document.addEventListener('keydown', hear, { capture: true });
  history.pushState(null, '', '/notes/left-open?tab=1#block');
  localStorage.setItem('quillory.onboarded', '1');
  sessionStorage.setItem('left', '1');
  document.documentElement.dataset.shell = 'desktop';
  document.head.append(document.createElement('style'));
  document.body.append(document.createElement('main'));
  document.body.className = 'left';
  Element.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 8, 16);
  (Range.prototype as { getClientRects?: unknown }).getClientRects = () => [];
  (document as { elementFromPoint?: unknown }).elementFromPoint = () => null;
  // Work left running: an interval, a timeout and a loop of frames.
  left.timersRunForEarlierFile = 0;
  const ran = () => void (left.timersRunForEarlierFile = Number(left.timersRunForEarlierFile) + 1);
  setInterval(ran, 1);
  setTimeout(ran, 5);
  const frame = () => {
    ran();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  performance.mark('left-by-earlier-file');
  vi.useFakeTimers({ now: 0 });
  vi.stubGlobal('fetch', () => Promise.reject(new Error('stubbed')));
  vi.stubEnv('TZ', 'Asia/Tokyo');
  left.__QUILLORY_HOST__ = {};
  left.IS_REACT_ACT_ENVIRONMENT = true;
  showToast({ message: 'left over' });
  if (toastStore.get().toasts.length !== 1) throw new Error('the toast was not shown');
});
