// The note editor's costs that must not grow with the note:
// - one keystroke (the transaction, the binding's write into the shared
//   document, the task-item bookkeeping and the decorations, the view update)
//   in a note of 5,000 blocks with 200 linked checklist items, against the
//   same keystroke in a note of 10 blocks;
// - opening that note from its update log (reading the log into a document
//   and building the editor over it, every block in the page) against
//   applying the same update to a bare document.
// What a user feels in a real page (layout included) is measured in Chromium
// by tests/bench/editor-browser.sh.
// Medians of CPU time from alternating runs, each started from a settled heap
// (see settleHeap); editor/bench-report.mjs prints the ratios after vitest's
// table, and the file it reads also holds every run's figure.
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Editor } from '@tiptap/core';
import { afterAll, bench, describe } from 'vitest';
import * as Y from 'yjs';
import { openTestDatabase } from '../sync/testing/database';
import { createNoteDocuments } from '../sync/notes';
import { finishOpen } from './chunked-open';
import { noteExtensions } from './extensions';
import type { EditorHooks } from './hooks';
import { installDom } from './testing/dom';
import { el, noteDoc, p, text, type DocPart } from './testing/note-doc';
import { cpuMs, median, settleHeap } from '../platform/testing/cpu-time';

const editorBenchFile = path.join(tmpdir(), 'quillory-editor-bench.json');

installDom();
// jsdom lays nothing out and gives a range no rectangle, which the caret's
// block in a long note asks for (caret-block.ts).
Range.prototype.getBoundingClientRect ??= () => document.body.getBoundingClientRect();

const hooks: EditorHooks = {
  searchMentions: async () => [],
  mentioned: () => {},
  convertToTask: async () => {},
  taskItemChanged: () => {},
  unknownContent: () => {},
};

/** A note of `blocks` blocks; every `linkedEvery`-th block is a checklist of one linked item. */
function note(blocks: number, linked: number): Y.Doc {
  const parts: DocPart[] = [];
  const every = linked > 0 ? Math.floor(blocks / linked) : Infinity;
  for (let i = 0; i < blocks; i += 1) {
    if (i % every === every - 1) {
      parts.push(el('taskList', el('taskItem', { checked: i % 3 === 0, taskId: `task-${i}` }, p(text(`Linked item ${i}`)))));
    } else if (i % 10 === 4) {
      parts.push(el('heading', { level: 2 }, text(`Section ${i}`)));
    } else {
      parts.push(p(text(`Paragraph ${i} with a few words of text in it, `), text('some bold', { bold: {} }), text(' and the rest.')));
    }
  }
  return noteDoc(...parts);
}

function openEditor(doc: Y.Doc): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: noteExtensions({ doc, hooks: () => hooks }) });
  // Every block in the page, as at the end of an open in the page.
  finishOpen(editor.view);
  return editor;
}

/** Closes the editor and takes its element out of the page, as the note page does. */
function closeEditor(editor: Editor): void {
  const element = editor.view.dom.parentElement;
  editor.destroy();
  element?.remove();
}

/** Types one character in the middle of the note, as the keyboard does. */
function keystroke(editor: Editor, at: number): void {
  const view = editor.view;
  const insert = () => view.state.tr.insertText('x', at, at);
  if (!view.someProp('handleTextInput', (f) => f(view, at, at, 'x', insert))) view.dispatch(insert());
}

function middleOfText(editor: Editor): number {
  const doc = editor.state.doc;
  const target = Math.floor(doc.childCount / 2);
  let pos = 0;
  for (let i = 0; i < target; i += 1) pos += doc.child(i).nodeSize;
  return pos + 3;
}

// Both typing editors are dropped before the opens are measured (see below).
let large: Editor | undefined = openEditor(note(5000, 200));
let small: Editor | undefined = openEditor(note(10, 0));
const largeAt = middleOfText(large);
const smallAt = middleOfText(small);

// The large note's update log as the note store keeps it: the body written
// in 100 edits (below the size at which an open merges the log).
const source = new Y.Doc();
const logRows: Uint8Array[] = [];
source.on('update', (update: Uint8Array) => logRows.push(update));
{
  const built = note(5000, 200).getXmlFragment('default');
  const target = source.getXmlFragment('default');
  const blocks = built.toArray().map((block) => (block as Y.XmlElement).clone());
  for (let i = 0; i < blocks.length; i += 50) source.transact(() => target.insert(target.length, blocks.slice(i, i + 50)));
}
const update = Y.encodeStateAsUpdate(source);
const db = await openTestDatabase();
for (const row of logRows) await db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, 1)', ['note', row]);
const store = createNoteDocuments({ db, now: () => 1 });

async function openFromLog(): Promise<void> {
  const handle = await store.open('note');
  const editor = openEditor(handle.doc);
  closeEditor(editor);
  handle.release();
  await handle.written();
}

/** The document alone, without the editor: what the note store does at an open. */
async function loadFromLog(): Promise<void> {
  const handle = await store.open('note');
  handle.release();
  await handle.written();
}

function applyBare(): void {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, update);
  doc.destroy();
}

const options = { time: 2000, warmupTime: 500 };
describe('editor keystroke', () => {
  bench('5,000 blocks', () => keystroke(large!, largeAt), options);
  bench('10 blocks', () => keystroke(small!, smallAt), options);
});
describe('editor open', () => {
  bench('from the update log', openFromLog, { time: 3000, warmupTime: 500 });
  bench('bare Yjs apply', applyBare, options);
});

async function cpuMsAsync(run: () => Promise<void>): Promise<number> {
  const before = process.cpuUsage();
  await run();
  const used = process.cpuUsage(before);
  return (used.user + used.system) / 1000;
}

afterAll(async () => {
  // Every measured run starts from a settled heap, so that none pays for
  // collecting the garbage of the run before it (of the other kind). A few
  // unmeasured keystrokes after settling fill the caches a collection empties.
  const strokes = 100;
  const largeRuns: number[] = [];
  const smallRuns: number[] = [];
  const typeIn = async (editor: Editor, at: number, runs: number[]) => {
    await settleHeap();
    for (let i = 0; i < 10; i += 1) keystroke(editor, at);
    runs.push(
      cpuMs(() => {
        for (let i = 0; i < strokes; i += 1) keystroke(editor, at);
      }) / strokes,
    );
  };
  for (let round = 0; round < 15; round += 1) {
    if (round % 2 === 0) {
      await typeIn(large!, largeAt, largeRuns);
      await typeIn(small!, smallAt, smallRuns);
    } else {
      await typeIn(small!, smallAt, smallRuns);
      await typeIn(large!, largeAt, largeRuns);
    }
  }
  // Opening is measured in a page that holds no other editor: the typing
  // editors and their documents are dropped, not only closed, so that the
  // collections falling into an open do not walk them.
  closeEditor(large!);
  closeEditor(small!);
  large = undefined;
  small = undefined;
  const openRuns: number[] = [];
  const loadRuns: number[] = [];
  const bareRuns: number[] = [];
  // Each measured run follows an unmeasured one of its own kind: the full
  // collections between runs of other kinds otherwise leave a kind's code
  // colder after a long gap (bare and load first) than after a short one.
  const measure = async (run: () => Promise<void> | void, runs: number[]) => {
    await run();
    await settleHeap();
    runs.push(await cpuMsAsync(async () => run()));
  };
  const measureOpen = () => measure(openFromLog, openRuns);
  const measureLoad = () => measure(loadFromLog, loadRuns);
  const measureBare = () => measure(applyBare, bareRuns);
  for (let round = 0; round < 15; round += 1) {
    if (round % 2 === 0) {
      await measureOpen();
      await measureLoad();
      await measureBare();
    } else {
      await measureBare();
      await measureLoad();
      await measureOpen();
    }
  }
  writeFileSync(
    editorBenchFile,
    JSON.stringify({
      largeMs: median(largeRuns),
      smallMs: median(smallRuns),
      openMs: median(openRuns),
      loadMs: median(loadRuns),
      bareMs: median(bareRuns),
      runs: { largeRuns, smallRuns, openRuns, loadRuns, bareRuns },
    }),
  );
  db.close();
}, 600_000);
