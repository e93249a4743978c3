// @vitest-environment jsdom
// Run after testing-setup.leaves-state.fixture.ts in the same worker by
// testing-setup.test.ts: finds none of what it left.
import { expect, it, vi } from 'vitest';
import { toastStore } from './ui/toast';

const left = globalThis as Record<string, unknown>;
const fetchAtStart = globalThis.fetch;
const zoneAtStart = process.env.TZ;

it('runs after the file that left state, in its process', () => {
  expect(left.earlierFileRan).toBe(true);
});

it('starts from a clean window', () => {
  document.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));
  expect({
    heard: left.eventsHeardByEarlierFile,
    address: location.pathname + location.search + location.hash,
    local: localStorage.length,
    session: sessionStorage.length,
    rootAttributes: document.documentElement.getAttributeNames(),
    head: document.head.childElementCount,
    body: document.body.childElementCount,
    bodyAttributes: document.body.getAttributeNames(),
    height: document.body.getBoundingClientRect().height,
    rangeRects: 'getClientRects' in Range.prototype,
    elementFromPoint: Object.hasOwn(document, 'elementFromPoint'),
  }).toEqual({
    heard: 0,
    address: '/',
    local: 0,
    session: 0,
    rootAttributes: [],
    head: 0,
    body: 0,
    bodyAttributes: [],
    height: 0,
    rangeRects: false,
    elementFromPoint: false,
  });
});

it('runs none of the timers and frames the earlier file left, and has none of its marks', async () => {
  const runBefore = left.timersRunForEarlierFile;
  // Long enough for the earlier file's interval, timeout and frames to run
  // again: this file's own do, several times.
  let own = 0;
  const interval = setInterval(() => (own += 1), 1);
  const frames = new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
  await vi.waitFor(() => expect(own).toBeGreaterThanOrEqual(10));
  await frames;
  clearInterval(interval);
  expect(left.timersRunForEarlierFile).toBe(runBefore);
  expect(performance.getEntriesByName('left-by-earlier-file')).toEqual([]);
});

it('starts with real timers, its own globals and environment, and the modules loaded afresh', () => {
  expect(vi.isFakeTimers()).toBe(false);
  expect(String(fetchAtStart)).not.toContain('stubbed');
  expect(zoneAtStart).not.toBe('Asia/Tokyo');
  expect(left.__QUILLORY_HOST__).toBeUndefined();
  expect(left.IS_REACT_ACT_ENVIRONMENT).toBeUndefined();
  expect(toastStore.get().toasts).toEqual([]);
});
