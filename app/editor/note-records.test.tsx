// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { newNote, snippetOf, useNotes, useNoteSnippets, writeBodyText } from './note-records';
import { createTestWindows, insertNote, type TestWindow, type TestWindows } from './testing/windows';
import { waitTimeoutMs } from '../../tests/support/wait';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let windows: TestWindows;
let main: TestWindow;
let other: TestWindow;

beforeEach(async () => {
  windows = createTestWindows();
  main = await windows.open('main');
  other = await windows.open('note-w1');
});
afterEach(async () => {
  cleanup();
  await windows.close();
});

async function until(check: () => boolean): Promise<void> {
  const deadline = Date.now() + waitTimeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`still not so: ${check.toString()}`);
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

describe('snippets', () => {
  const cases: [string, string, string][] = [
    ['empty copy', '', ''],
    ['first line', 'Buy milk\nand eggs', 'Buy milk'],
    ['blank lines skipped, spaces kept', '\n  \n   indented\nnext', '   indented'],
    ['only blanks', ' \n\t', ''],
  ];
  it.each(cases)('%s', (_name, bodyText, snippet) => {
    expect(snippetOf(bodyText)).toBe(snippet);
  });

  it('follow body copies written in another window, without reading whole bodies', async () => {
    const note = newNote({ title: 'Plans', now: 1_700_000_000_000 });
    expect(note).toEqual({
      id: expect.any(String),
      title: 'Plans',
      isPinned: false,
      createdAt: 1_700_000_000_000,
      updatedAt: 1_700_000_000_000,
      source: 'local',
    });
    await main.save.notes([note]);
    await insertNote(main.db, { id: 'n2', title: 'Other' });
    const seen: { notes?: unknown[]; snippets?: ReadonlyMap<string, string> } = {};
    function Probe() {
      seen.notes = useNotes();
      seen.snippets = useNoteSnippets();
      return null;
    }
    render(main.wrap(<Probe />));
    await until(() => seen.snippets?.get(note.id) === '' && seen.notes?.length === 2);
    const clockBefore = (await main.db.query('SELECT updated_at, clock FROM notes WHERE id = ?', [note.id]))[0];
    const outboxBefore = (await main.db.query('SELECT count(*) AS n FROM outbox'))[0];
    const sentBefore = windows.desktop.host('main').calls.length;

    await writeBodyText({ db: other.db, noteId: note.id, text: `${'x'.repeat(600)}\nsecond` });
    await writeBodyText({ db: other.db, noteId: 'n2', text: '\n\nlater line' });
    await until(() => seen.snippets?.get('n2') === 'later line');
    expect(seen.snippets?.get(note.id)).toBe('x'.repeat(512));
    expect((await main.db.query('SELECT updated_at, clock FROM notes WHERE id = ?', [note.id]))[0]).toEqual(clockBefore);
    expect((await main.db.query('SELECT count(*) AS n FROM outbox'))[0]).toEqual(outboxBefore);
    const reads = windows.desktop
      .host('main')
      .calls.slice(sentBefore)
      .map((call) => String(call.args?.sql ?? ''))
      .filter((sql) => /\bnotes\b/.test(sql));
    expect(reads.length).toBeGreaterThan(0);
    for (const sql of reads) expect(sql).not.toMatch(/SELECT \*|body_text(?! *,\s*1,)/);
  });
});
