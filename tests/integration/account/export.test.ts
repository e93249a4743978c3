// The service's ZIP export against the interface's own conversion: each
// note's text file holds what the interface's plain text holds (mentions by
// their labels, toggles, table rows), and every checklist item's state.
import * as Y from 'yjs';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bearer, call, signInDesktop, startHarness, type Harness } from '../../../service/src/testing/harness';
import { unzipStored } from '../../../service/src/testing/zip-reader';
import { SyncStore } from '../../../service/src/sync/store';
import { noteToPlainText } from '../../../app/editor/conversions';
import { el, noteDoc, p, text } from '../../../app/editor/testing/note-doc';

let service: Harness;
beforeEach(async () => {
  service = await startHarness();
});
afterEach(async () => {
  await service.close();
});

const mention = (label: string) => el('mention', { entityType: 'task', entityId: '0190f5a4-7b1c-7def-8a00-000000000001', label });
const item = (checked: boolean, ...content: ReturnType<typeof p>[]) => el('taskItem', { checked }, ...content);

async function exportedNotes(notes: Record<string, Y.Doc>): Promise<Map<string, string>> {
  const signedIn = await signInDesktop(service, 'export@example.com', 'export-device');
  const store = new SyncStore(service.service.ctx.db);
  for (const [id, doc] of Object.entries(notes)) store.appendNoteUpdate(signedIn.userId, id, Y.encodeStateAsUpdate(doc));
  expect((await call(service, 'POST', '/exports', undefined, bearer(signedIn.accessToken))).status).toBeLessThan(300);
  const listed = await call(service, 'GET', '/exports', undefined, bearer(signedIn.accessToken));
  service.clock.offset += 60_000;
  const download = await fetch(`${service.origin}/exports/${listed.json.exports[0].id}/download`, {
    headers: bearer(signedIn.accessToken),
  });
  return unzipStored(Buffer.from(await download.arrayBuffer()));
}

describe('the service export of note bodies', () => {
  it('keeps what the interface plain text keeps, and every checklist state', async () => {
    const doc = noteDoc(
      el('heading', { level: 1 }, text('Meeting')),
      p(text('agreed with '), mention('Anna'), text(' and the team'), el('hardBreak'), text('next line')),
      el(
        'taskList',
        item(true, p(text('done'))),
        item(false, p(text('open for '), mention('Follow-up')), p(text('second paragraph'))),
        item(false, p()),
        item(true, p(text('parent')), el('taskList', item(false, p(text('nested child'))))),
      ),
      el('details', el('detailsSummary', text('More')), el('detailsContent', p(text('hidden '), mention('Ben')))),
      el(
        'table',
        el('tableRow', el('tableHeader', p(text('A'))), el('tableHeader', p(text('B')))),
        el('tableRow', el('tableCell', p(mention('Cleo'))), el('tableCell', p(text('x')), p(text('y')))),
      ),
      el('bulletList', el('listItem', p(text('bullet')))),
    );
    const files = await exportedNotes({ 'note-1': doc });
    const exported = files.get('notes/note-1.txt')!;

    expect(exported.endsWith('\n')).toBe(true);
    const lines = exported.slice(0, -1).split('\n');
    expect(lines.filter((line) => /^\[[x ]\] /.test(line))).toEqual([
      '[x] done',
      '[ ] open for @Follow-up',
      '[ ] ',
      '[x] parent',
      '[ ] nested child',
    ]);
    // With the states taken off, line for line the interface's own plain text.
    const interfaceLines = noteToPlainText(doc).split('\n');
    expect(lines.map((line) => line.replace(/^\[[x ]\] /, '')).filter((line) => line.trim() !== '')).toEqual(interfaceLines);
    expect(interfaceLines).toEqual(expect.arrayContaining(['agreed with @Anna and the team', 'next line', 'hidden @Ben', '@Cleo\tx y']));
  });
});
