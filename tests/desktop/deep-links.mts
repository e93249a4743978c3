// The deep-link events a window's page hears, for the scenarios of the
// scheme handler (tests/e2e/host-xdg-open.sh, hostsvc-deeplink.sh): the page
// keeps every event's payload, in the order they came, in a list of its own.
import { check, inWindow, waitInWindow } from './driver.mts';

/** Starts keeping the window's deep-link events (an empty list). */
export async function collectDeepLinks(label = 'main'): Promise<void> {
  check(
    (await inWindow(
      label,
      "window.__links = []; await window.__QUILLORY_HOST__.listen('deep-link://new-url', (p) => window.__links.push(p)); return true",
    )) === true,
    `the ${label} window did not listen for deep links`,
  );
}

/** The events' payloads so far (each the list of addresses of one event). */
export const deepLinks = async (label = 'main') => (await inWindow(label, 'return window.__links')) as string[][];

/** Waits until the window has heard `count` events; their payloads. */
export async function waitDeepLinks(what: string, count: number, label = 'main'): Promise<string[][]> {
  await waitInWindow(label, what, `return window.__links.length >= ${count}`);
  return deepLinks(label);
}
