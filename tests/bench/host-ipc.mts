// The page side of the bridge benchmark (tests/bench/host-ipc.sh), served
// as named steps (tests/host/steps.mts): the script keeps the program and
// the bare page and takes the turns, the steps run the main window's calls
// and the quick-add window's stream of calls of its own. The module is
// loaded once, before anything is measured, and idles between the steps.
import { evalIn, waitFor } from '../host/host.mjs';
import { serveSteps } from '../host/steps.mts';

await serveSteps({
  /** Waits until both windows show the signed-out interface. */
  async started() {
    await waitFor('main', "return document.body.innerText.includes('Sign in')").catch((failure: Error) => {
      throw new Error(`the main interface did not start: ${failure.message}`, { cause: failure });
    });
    await waitFor('quick-add', "return document.body.innerText.includes('Sign in from the main Quillory window.')").catch(
      (failure: Error) => {
        throw new Error(`the quick-add interface did not start: ${failure.message}`, { cause: failure });
      },
    );
  },

  /**
   * One run in the main window: calls unmeasured for `warmMs`, then `calls`
   * measured ones, one after the other. Answers "<us per measured call>
   * <calls made>", timed by the page itself.
   */
  async run(warmMs = '', calls = '') {
    const warm = Number(warmMs);
    const measured = Number(calls);
    if (!(warm >= 0 && measured > 0)) throw new Error(`run <warm-up ms> <calls>, not ${JSON.stringify([warmMs, calls])}`);
    return String(
      await evalIn(
        'main',
        `const host = window.__QUILLORY_HOST__; const args = {sql: 'SELECT 1', params: []};
  let calls = ${measured}; const until = performance.now() + ${warm};
  while (performance.now() < until) { await host.invoke('db_query', args); calls++; }
  const t = performance.now(); for (let i = 0; i < ${measured}; i++) await host.invoke('db_query', args);
  return ((performance.now() - t) * 1000 / ${measured}).toFixed(1) + ' ' + calls`,
      ),
    );
  },

  /** The quick-add window starts writing and reading the database in a loop; waits until it is under way. */
  async stream() {
    await evalIn(
      'quick-add',
      `const host = window.__QUILLORY_HOST__;
  await host.invoke('db_exec', {sql: 'CREATE TABLE IF NOT EXISTS bench_load (v)', params: []});
  let gate = null;
  window.__pauseStream = () => new Promise((parked) => { gate = { parked }; });
  window.__resumeStream = () => { const g = gate; gate = null; g.resume(); };
  window.__streaming = true; window.__streamed = 0;
  (async () => { while (window.__streaming) {
    if (gate) { await new Promise((resume) => { gate.resume = resume; gate.parked(); }); continue; }
    await host.invoke('db_exec', {sql: 'INSERT INTO bench_load VALUES (?)', params: [window.__streamed]});
    await host.invoke('db_query', {sql: 'SELECT count(*) AS n FROM bench_load', params: []});
    window.__streamed += 2; } })();
  return true`,
    );
    await waitFor('quick-add', 'return window.__streamed > 100');
  },

  /** Parks the stream between two calls; answers once it is parked. */
  async pause() {
    await evalIn('quick-add', 'await window.__pauseStream(); return true');
  },

  async resume() {
    await evalIn('quick-add', 'window.__resumeStream(); return true');
  },

  /** Ends the stream; answers how many database calls it made. */
  async stop() {
    return Number(await evalIn('quick-add', 'window.__streaming = false; window.__resumeStream(); return window.__streamed'));
  },
});
