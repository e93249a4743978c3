// Test set-up shared by every test file. The machines that run the tests are
// shared and loaded: waits for a condition get time enough to see it, the
// same scaled default for vitest's waits and Testing Library's. Only files
// that run in a DOM use Testing Library; the others do not load it.
import '../tests/support/vitest-waits';
import { waitTimeoutMs } from '../tests/support/wait';

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/dom');
  configure({ asyncUtilTimeout: waitTimeoutMs });
}

// The kit's select list asks for pointer capture and scrolls its chosen entry
// into view; the test document has neither.
if (typeof Element !== 'undefined') {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
}

export {};
