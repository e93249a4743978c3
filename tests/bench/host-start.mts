// The page side of the cold-start benchmark (tests/bench/host-start.sh),
// served as named steps (tests/host/steps.mts): the script starts and stops
// the program, these read its main window. The module is loaded once, before
// the measured starts, and idles between the steps, so a start pays for no
// process of ours but the script's own call.
import { evalIn, waitFor } from '../host/host.mjs';
import { serveSteps } from '../host/steps.mts';

const timetable = '.today-timetable';

await serveSteps({
  /** Waits until the main window shows Today with its timetable. */
  async today() {
    try {
      await waitFor('main', `return !!document.querySelector(${JSON.stringify(timetable)})`);
    } catch (failure) {
      const text = await evalIn('main', 'return document.body.textContent').catch((unread: Error) => `(unreadable: ${unread.message})`);
      throw new Error(`the main window did not reach Today: ${JSON.stringify(text)}`, { cause: failure });
    }
  },

  /**
   * The wall-clock time (ms since the epoch) of the frame after the timetable
   * first appeared: the page marks the second animation frame after it, and
   * this waits for the mark. The page keeps the time itself, so how soon
   * this asks does not count.
   */
  async painted() {
    return Number(
      await evalIn(
        'main',
        `const mark = () => performance.getEntriesByName('today-timetable-painted')[0];
  while (!mark()) await new Promise((later) => setTimeout(later, 20));
  return Number((performance.timeOrigin + mark().startTime).toFixed(1))`,
      ),
    );
  },
});
