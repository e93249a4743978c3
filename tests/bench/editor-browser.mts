// The note editor as a user feels it: the browser build in Debian's Chromium
// against the local service, layout and painting included.
// - keystroke: from the key's event to the end of the next frame after it,
//   median of 50 strokes, in the middle of a note of 5,000 mixed blocks
//   against a note of 10, and at the middle of a single paragraph of 1 MB
//   against a short paragraph; beside it the page's main-thread CPU time per
//   stroke (the renderer's task time, CDP Performance.getMetrics, read
//   before and after each stroke), which waiting on a loaded machine does
//   not inflate; and in the longest note the editor still draws whole (one
//   block less than `skipFrom`, see app/editor/far-blocks.ts) against the
//   note of 10: what leaving no block undrawn costs below that length;
// - open: from the click on the note in the notes list to the end of the
//   first frame that shows the note's first block, median of 5 opens of each
//   note; also the time after it until every block is in the page and the
//   page has drawn a frame (so answers a click).
// - script of a typed character: a character's insertion dispatched in the
//   middle of the long and the short note, in the editor and in a plain view
//   of the library with the same schema (see `dispatchTimes`).
// In the long note the strokes alternate with strokes with the caret's
// block left uncontained (app/editor/caret-block.ts), with the selection's
// place walked to (app/editor/shared-selection.ts) and with the link finder
// shown every keystroke (app/editor/link-finder.ts), printed beside them;
// in the 1 MB paragraph, with strokes with 16,384 characters drawn either
// side of the caret (app/editor/long-text.ts).
// The notes are pasted once into empty notes and read back after a
// reload. Strokes of the four kinds alternate in rounds of 10.
// With QUILLORY_EDITOR_TRACE set, a Chromium trace of 10 more strokes of each
// kind goes to artifacts/editor-trace-<kind>.json, and the renderer main
// thread's busiest kinds of work in it are printed; then a script profile of
// 10 more (CDP Profiler) goes to artifacts/editor-profile-<kind>.cpuprofile,
// and the functions that took the most time are printed.
// Started by tests/bench/editor-browser.sh (service running, SERVICE_ORIGIN set).
import { mkdirSync, writeFileSync } from 'node:fs';
import type { CDPSession, Page } from 'playwright-core';
import type { TestWindow } from '../integration/support/device';
import { skipFrom } from '../../app/editor/far-blocks';
import { check, waitFor } from '../support/checks.mts';
import { browserSession, mixedNoteHtml, noteBody, openProfile, pasteIntoNote, startNodeDevice } from '../support/browser.mts';

const session = browserSession('editor-bench');
const { origin } = session;

const notes = {
  long: { id: '0190f5a4-0000-7000-8000-0000000be001', title: 'Long note', blocks: 5000 },
  short: { id: '0190f5a4-0000-7000-8000-0000000be002', title: 'Short note', blocks: 10 },
  big: { id: '0190f5a4-0000-7000-8000-0000000be003', title: 'One big paragraph', blocks: 1 },
  whole: { id: '0190f5a4-0000-7000-8000-0000000be004', title: 'Drawn whole', blocks: skipFrom - 1 },
} as const;
type Kind = keyof typeof notes;

// Measures in the page, given as text: the runner's compiler would add
// helpers to functions that the page lacks.
const pageMeasures = `
window.__afterFrame = (then) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => then(performance.now());
  channel.port2.postMessage(0);
});
window.__keyWait = null;
window.addEventListener('keydown', (event) => {
  const start = event.timeStamp;
  window.__afterFrame((end) => {
    const resolve = window.__keyWait;
    window.__keyWait = null;
    if (resolve) resolve(end - start);
  });
}, true);
window.__openWait = (firstText, blockCount) => new Promise((resolve) => {
  let start = null;
  let first = null;
  window.addEventListener('click', (event) => { start = event.timeStamp; }, { capture: true, once: true });
  const check = () => {
    const body = document.querySelector('[aria-label="Note body"]');
    if (!body || start === null) return;
    if (first === null && body.firstElementChild && body.firstElementChild.textContent.includes(firstText)) {
      first = 'pending';
      window.__afterFrame((end) => { first = end - start; check(); });
    }
    if (typeof first === 'number' && body.childElementCount >= blockCount) {
      watch.disconnect();
      window.__afterFrame((end) => resolve({ first, all: end - start }));
    }
  };
  const watch = new MutationObserver(check);
  watch.observe(document.body, { childList: true, subtree: true, characterData: true });
});
`;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

const blocksOf = (page: Page) => noteBody(page).locator(':scope > *');

/** Opens the note from the notes list; gives the open's figures. */
async function openFromList(page: Page, kind: Kind): Promise<{ first: number; all: number }> {
  const note = notes[kind];
  if (!page.url().endsWith('/notes')) {
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Notes' }).click();
    await waitFor('the notes list shows without an open note', async () => (await noteBody(page).count()) === 0);
  }
  const firstText = kind === 'big' ? 'Big paragraph' : 'Block 0';
  // Watching before the click, as for a key.
  await page.evaluate(`window.__opened = window.__openWait(${JSON.stringify(firstText)}, ${note.blocks}); 0`);
  await page.locator('.notes-row', { hasText: note.title }).click();
  return page.evaluate('window.__opened') as Promise<{ first: number; all: number }>;
}

/** Puts the caret where typing is measured: a paragraph in the middle, or the middle of the big one. */
async function placeCaret(page: Page, kind: Kind): Promise<void> {
  if (kind === 'big') {
    // The paragraph may be drawn as several text nodes: the one holding its middle.
    await page.evaluate(`(() => {
      const paragraph = document.querySelector('[aria-label="Note body"] > p');
      const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
      let rest = Math.floor(paragraph.textContent.length / 2);
      let text = walker.nextNode();
      while (rest > text.length) {
        rest -= text.length;
        text = walker.nextNode();
      }
      document.querySelector('[aria-label="Note body"]').focus();
      getSelection().collapse(text, rest);
    })()`);
    return;
  }
  // A paragraph near the middle (see mixedNoteHtml).
  const middle = { long: 2500, short: 4, whole: 248 }[kind];
  const target = noteBody(page).locator(':scope > p', { hasText: `Block ${middle} paragraph` });
  // A paragraph off screen is laid out a frame after it scrolls into view;
  // a click before that lands at its start, where the typing would split
  // the words this step looks for.
  await target.scrollIntoViewIfNeeded();
  await page.evaluate('new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
  await target.click();
}

/** The renderer main thread's task time so far, in ms. */
async function taskTime(cdp: CDPSession): Promise<number> {
  const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
  return (metrics.find((metric) => metric.name === 'TaskDuration')?.value ?? 0) * 1000;
}

/** One key's latency and the main thread's CPU time it took, in ms. */
async function stroke(page: Page, cdp: CDPSession): Promise<{ latency: number; cpu: number }> {
  // The page waits for the key before it is pressed: a key that got there
  // first would never be answered.
  await page.evaluate('window.__keyDone = new Promise((resolve) => { window.__keyWait = resolve; }); 0');
  const before = await taskTime(cdp);
  await page.keyboard.press('x');
  const latency = (await page.evaluate('window.__keyDone')) as number;
  return { latency, cpu: (await taskTime(cdp)) - before };
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  dur?: number;
  tdur?: number;
  args?: { name?: string };
}

/** Traces `strokes` strokes; writes the trace and prints the main thread's busiest kinds of work per stroke. */
async function traceStrokes(page: Page, cdp: CDPSession, kind: Kind, strokes: number): Promise<void> {
  const events: TraceEvent[] = [];
  // The protocol's types give each trace event as a map of strings; its
  // numbers (pid, tid, dur) are numbers all the same.
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...(value as unknown[] as TraceEvent[])));
  const done = new Promise<void>((resolve) => cdp.once('Tracing.tracingComplete', () => resolve()));
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,blink,cc,disabled-by-default-devtools.timeline,disabled-by-default-blink.debug.display_lock',
    transferMode: 'ReportEvents',
  });
  for (let i = 0; i < strokes; i += 1) await stroke(page, cdp);
  await cdp.send('Tracing.end');
  await done;
  mkdirSync('artifacts', { recursive: true });
  writeFileSync(`artifacts/editor-trace-${kind}.json`, JSON.stringify({ traceEvents: events }));
  const main = events.find((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain');
  const totals = new Map<string, number>();
  for (const event of events) {
    if (!main || event.pid !== main.pid || event.tid !== main.tid || event.ph !== 'X') continue;
    totals.set(event.name, (totals.get(event.name) ?? 0) + (event.tdur ?? event.dur ?? 0) / 1000);
  }
  const top = [...totals].sort((a, b) => b[1] - a[1]).slice(0, 14);
  console.log(
    `editor (browser): trace ${kind}: ${top.map(([name, total]) => `${name} ${(total / strokes).toFixed(1)}`).join(', ')} (ms a stroke)`,
  );
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children?: number[];
}

/** Profiles `strokes` strokes' script; prints the functions that took the most time, alone and with what they called. */
async function profileStrokes(page: Page, cdp: CDPSession, kind: Kind, strokes: number): Promise<void> {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  for (let i = 0; i < strokes; i += 1) await stroke(page, cdp);
  const { profile } = (await cdp.send('Profiler.stop')) as {
    profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] };
  };
  await cdp.send('Profiler.disable');
  mkdirSync('artifacts', { recursive: true });
  writeFileSync(`artifacts/editor-profile-${kind}.cpuprofile`, JSON.stringify(profile));
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const name = (node: ProfileNode) => {
    const { functionName, url, lineNumber } = node.callFrame;
    return `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
  };
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  profile.samples.forEach((id, index) => {
    const ms = (profile.timeDeltas[index + 1] ?? 0) / 1000;
    const node = byId.get(id)!;
    if (node.callFrame.functionName === '(idle)' || node.callFrame.functionName === '(program)') return;
    self.set(name(node), (self.get(name(node)) ?? 0) + ms);
    const seen = new Set<string>();
    for (let at: number | undefined = id; at !== undefined; at = parent.get(at)) {
      const key = name(byId.get(at)!);
      if (!seen.has(key)) total.set(key, (total.get(key) ?? 0) + ms);
      seen.add(key);
    }
  });
  const list = (map: Map<string, number>, count: number) =>
    [...map]
      .sort((a, b) => b[1] - a[1])
      .slice(0, count)
      .map(([key, ms]) => `${key} ${(ms / strokes).toFixed(2)}`)
      .join('; ');
  console.log(`editor (browser): profile ${kind}, self: ${list(self, 25)} (ms a stroke)`);
  console.log(`editor (browser): profile ${kind}, total: ${list(total, 40)} (ms a stroke)`);
}

/**
 * The script a typed character costs, the browser's drawing aside: the median
 * time of dispatching the insertion of one character at the caret, in the
 * middle of the open note, in the editor itself and in a plain view of the same library
 * with the same schema and document (no plugin, no shared document; built in
 * an element that is not displayed, so not laid out). The plain view's
 * figure is what the library itself costs per key at that length. The
 * editor is timed again with the selection's place in the shared note found
 * by the binding's own walk (see app/editor/shared-selection.ts), and with
 * the link finder shown every keystroke (see app/editor/link-finder.ts).
 */
async function dispatchTimes(page: Page): Promise<{ plain: number; editor: number; walked: number; linkFinder: number }> {
  return page.evaluate(`(() => {
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    const dom = document.querySelector('[aria-label="Note body"]');
    const view = dom.editor.view;
    const middleText = (doc) => {
      let at = 0;
      const middle = doc.childCount >> 1;
      doc.forEach((node, pos, index) => {
        if (index >= middle && at === 0 && node.type.name === 'paragraph' && node.content.size > 4) at = pos + 4;
      });
      return at;
    };
    // Typed where the caret stands, as a key would be.
    const TextSelection = view.state.selection.constructor;
    const time = (target) => {
      const at = middleText(target.state.doc);
      target.dispatch(target.state.tr.setSelection(TextSelection.create(target.state.doc, at)));
      const times = [];
      for (let i = 0; i < 31; i += 1) {
        const start = performance.now();
        target.dispatch(target.state.tr.insertText('x'));
        times.push(performance.now() - start);
      }
      return median(times);
    };
    const host = document.createElement('div');
    host.style.display = 'none';
    document.body.append(host);
    const EditorView = view.constructor;
    const EditorState = view.state.constructor;
    const plain = new EditorView(host, { state: EditorState.create({ doc: view.state.doc }) });
    const plainTime = time(plain);
    const editorTime = time(view);
    globalThis.quilloryWalkSelection = true;
    const walkedTime = time(view);
    delete globalThis.quilloryWalkSelection;
    globalThis.quilloryLinkFinderEveryKey = true;
    const linkFinderTime = time(view);
    delete globalThis.quilloryLinkFinderEveryKey;
    plain.destroy();
    host.remove();
    return { plain: plainTime, editor: editorTime, walked: walkedTime, linkFinder: linkFinderTime };
  })()`) as Promise<{ plain: number; editor: number; walked: number; linkFinder: number }>;
}

async function makeNotes(page: Page, device: TestWindow): Promise<void> {
  for (const kind of Object.keys(notes) as Kind[]) {
    const note = notes[kind];
    await page.goto(`${origin}/notes/${note.id}`);
    await noteBody(page).click();
    if (kind === 'big') {
      const text = `Big paragraph ${'with many words in one paragraph '.repeat(Math.ceil(1_000_000 / 33))}`;
      await pasteIntoNote(page, `<p>${text}</p>`, text);
    } else {
      await pasteIntoNote(page, mixedNoteHtml(note.blocks).html, 'x');
    }
    await waitFor(`the ${kind} note is pasted`, async () => (await blocksOf(page).count()) === note.blocks, 120_000);
    // Stored once the service holds it (the page writes its log before sending).
    const copy = await device.engine.openNote(note.id);
    await waitFor(`the ${kind} note reaches the service`, () => copy.doc.getXmlFragment('default').length === note.blocks, 120_000);
    copy.release();
  }
  // Read back from what was stored.
  for (const kind of Object.keys(notes) as Kind[]) {
    await page.goto(`${origin}/notes/${notes[kind].id}`);
    let count = 0;
    await waitFor(`the ${kind} note reads back`, async () => (count = await blocksOf(page).count()) === notes[kind].blocks, 120_000).catch(
      (error: Error) => {
        throw new Error(`${error.message} (${count} blocks)`);
      },
    );
  }
}

async function run(): Promise<void> {
  const device = await startNodeDevice(session);
  const now = Date.now();
  await device.engine.write([
    {
      table: 'areas',
      row: { id: '0190f5a4-0000-7000-8000-0000000ba001', created_at: now, updated_at: now, name: 'Home', color: 'green', sort_key: '1' },
    },
    ...Object.values(notes).map((note, index) => ({
      table: 'notes',
      row: { id: note.id, created_at: now, updated_at: now - index, title: note.title, pinned: 0, source: 'local' },
    })),
  ]);
  await waitFor('the device has pushed its rows', async () => (await device.db.query('SELECT count(*) AS n FROM outbox'))[0]?.n === 0);

  const { page, context, errors } = await openProfile(session, 'editor-bench', { width: 1280, height: 900 });
  await context.addInitScript(pageMeasures);
  await makeNotes(page, device);
  await page.goto(`${origin}/notes`);
  await page.locator('.notes-row', { hasText: notes.long.title }).waitFor();

  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const strokes: Record<Kind, number[]> = { long: [], short: [], big: [], whole: [] };
  const cpu: Record<Kind, number[]> = { long: [], short: [], big: [], whole: [] };
  // The long note is typed in twice a round: as the editor draws it, and
  // with the caret's block left uncontained (see app/editor/caret-block.ts).
  // Then with the selection's place in the shared note found by the
  // binding's walk over the note's blocks (see
  // app/editor/shared-selection.ts), and with the link finder shown
  // every keystroke (see app/editor/link-finder.ts).
  const variants = {
    uncontained: { strokes: [] as number[], cpu: [] as number[], set: 'globalThis.quilloryCaretBlock = false' },
    walked: { strokes: [] as number[], cpu: [] as number[], set: 'globalThis.quilloryWalkSelection = true' },
    linkFinder: { strokes: [] as number[], cpu: [] as number[], set: 'globalThis.quilloryLinkFinderEveryKey = true' },
    wide: { strokes: [] as number[], cpu: [] as number[], set: 'globalThis.quilloryLongTextReach = 16384' },
  };
  type Variant = keyof typeof variants;
  const resetVariants =
    'delete globalThis.quilloryCaretBlock; delete globalThis.quilloryWalkSelection; delete globalThis.quilloryLinkFinderEveryKey; delete globalThis.quilloryLongTextReach; 0';
  const typeIn = async (kind: Kind, into: { strokes: number[]; cpu: number[] }) => {
    await openFromList(page, kind);
    await placeCaret(page, kind);
    for (let i = 0; i < 3; i += 1) await stroke(page, cdp);
    for (let i = 0; i < 10; i += 1) {
      const figures = await stroke(page, cdp);
      into.strokes.push(figures.latency);
      into.cpu.push(figures.cpu);
    }
  };
  const compared: Partial<Record<Kind, Variant[]>> = { long: ['uncontained', 'walked', 'linkFinder'], big: ['wide'] };
  for (let round = 0; round < 5; round += 1) {
    for (const kind of Object.keys(notes) as Kind[]) {
      const ways: (Variant | undefined)[] = [undefined, ...(compared[kind] ?? [])];
      // Which goes first turns from round to round.
      const turn = round % ways.length;
      for (const way of [...ways.slice(turn), ...ways.slice(0, turn)]) {
        await page.evaluate(resetVariants);
        if (way) await page.evaluate(`${variants[way].set}; 0`);
        await typeIn(kind, way ? variants[way] : { strokes: strokes[kind], cpu: cpu[kind] });
      }
      await page.evaluate(resetVariants);
    }
  }

  if (process.env.QUILLORY_EDITOR_TRACE) {
    for (const kind of ['long', 'short', 'big'] as Kind[]) {
      await openFromList(page, kind);
      await placeCaret(page, kind);
      for (let i = 0; i < 3; i += 1) await stroke(page, cdp);
      await traceStrokes(page, cdp, kind, 10);
      await profileStrokes(page, cdp, kind, 10);
    }
  }

  // After the strokes: these insertions change the notes.
  const dispatches: Record<'long' | 'short', { plain: number[]; editor: number[]; walked: number[]; linkFinder: number[] }> = {
    long: { plain: [], editor: [], walked: [], linkFinder: [] },
    short: { plain: [], editor: [], walked: [], linkFinder: [] },
  };
  for (let round = 0; round < 3; round += 1) {
    for (const kind of ['long', 'short'] as const) {
      await openFromList(page, kind);
      const figures = await dispatchTimes(page);
      dispatches[kind].plain.push(figures.plain);
      dispatches[kind].editor.push(figures.editor);
      dispatches[kind].walked.push(figures.walked);
      dispatches[kind].linkFinder.push(figures.linkFinder);
    }
  }

  const opens: Record<'long' | 'short', { first: number; all: number }[]> = { long: [], short: [] };
  for (let round = 0; round < 6; round += 1) {
    for (const kind of round % 2 === 0 ? (['long', 'short'] as const) : (['short', 'long'] as const)) {
      const figures = await openFromList(page, kind);
      // The first open of each is a warm-up.
      if (round > 0) opens[kind].push(figures);
    }
  }
  check(errors.length === 0, `page errors: ${errors.join(' | ')}`);

  const ms = (value: number) => `${value.toFixed(1)} ms`;
  const keyLong = median(strokes.long);
  const keyShort = median(strokes.short);
  const keyBig = median(strokes.big);
  const openLong = median(opens.long.map((o) => o.first));
  const openShort = median(opens.short.map((o) => o.first));
  const drawnAfter = median(opens.long.map((o) => o.all - o.first));
  const [cpuLong, cpuShort, cpuBig] = [median(cpu.long), median(cpu.short), median(cpu.big)];
  const [keyWhole, cpuWhole] = [median(strokes.whole), median(cpu.whole)];
  console.log(`editor (browser): keystroke medians: 5,000 blocks ${ms(keyLong)}, 10 blocks ${ms(keyShort)}, 1 MB paragraph ${ms(keyBig)}`);
  console.log(
    `editor (browser): keystroke main-thread CPU medians: 5,000 blocks ${ms(cpuLong)}, 10 blocks ${ms(cpuShort)}, 1 MB paragraph ${ms(cpuBig)}`,
  );
  console.log(`editor (browser): open medians, first text: 5,000 blocks ${ms(openLong)}, 10 blocks ${ms(openShort)}`);
  console.log(`editor (browser): open 5,000 blocks, every block drawn and clickable ${ms(drawnAfter)} after the first text`);
  const variant = (way: Variant) => `${ms(median(variants[way].strokes))} (CPU ${ms(median(variants[way].cpu))})`;
  console.log(
    `editor (browser): keystroke 5,000 blocks with the caret's block uncontained ${variant('uncontained')}; contained ${ms(keyLong)} (CPU ${ms(cpuLong)})`,
  );
  console.log(
    `editor (browser): keystroke 5,000 blocks with the selection's place walked to from the note's start ${variant('walked')}; as the editor does ${ms(keyLong)} (CPU ${ms(cpuLong)})`,
  );
  console.log(
    `editor (browser): keystroke 5,000 blocks with the link finder at every key ${variant('linkFinder')}; as the editor does ${ms(keyLong)} (CPU ${ms(cpuLong)})`,
  );
  console.log(
    `editor (browser): keystroke in the 1 MB paragraph with 16,384 characters either side of the caret drawn ${variant('wide')}; as the editor draws it ${ms(keyBig)} (CPU ${ms(cpuBig)})`,
  );
  const dispatch = (kind: 'long' | 'short', side: 'plain' | 'editor' | 'walked' | 'linkFinder') => median(dispatches[kind][side]);
  console.log(
    `editor (browser): script of a typed character (dispatch medians): plain view of the same schema 5,000 blocks ${ms(dispatch('long', 'plain'))}, 10 blocks ${ms(dispatch('short', 'plain'))}; the editor 5,000 blocks ${ms(dispatch('long', 'editor'))}, 10 blocks ${ms(dispatch('short', 'editor'))}; the editor with the selection's place walked to 5,000 blocks ${ms(dispatch('long', 'walked'))}, 10 blocks ${ms(dispatch('short', 'walked'))}; the editor with the link finder at every key 5,000 blocks ${ms(dispatch('long', 'linkFinder'))}, 10 blocks ${ms(dispatch('short', 'linkFinder'))}`,
  );
  console.log(`editor (browser): keystroke 5,000 / 10 blocks = ${(keyLong / keyShort).toFixed(2)}`);
  console.log(`editor (browser): keystroke CPU 5,000 / 10 blocks = ${(cpuLong / cpuShort).toFixed(2)}`);
  console.log(`editor (browser): open 5,000 / 10 blocks, first text = ${(openLong / openShort).toFixed(2)}`);
  console.log(`editor (browser): keystroke in a 1 MB paragraph / short paragraph = ${(keyBig / keyShort).toFixed(2)}`);
  console.log(`editor (browser): keystroke CPU in a 1 MB paragraph / short paragraph = ${(cpuBig / cpuShort).toFixed(2)}`);
  console.log(
    `editor (browser): keystroke in ${notes.whole.blocks} blocks, drawn whole, ${ms(keyWhole)} (CPU ${ms(cpuWhole)}); / 10 blocks = ${(keyWhole / keyShort).toFixed(2)}`,
  );
}

try {
  await run();
} finally {
  await session.close();
}
