// Two note editors on two devices, each over its own copy of the note's
// document, joined through the real sync path: the sync engines, the note
// document store and framing, and the service's own code on a free port,
// behind a proxy that delays, drops and cuts connections (seeded).
import type { Editor } from '@tiptap/core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startChaosProxy } from '../support/proxy';
import { createTestDevice } from '../support/device';
import { startSyncService } from '../support/sync-service';
import * as Y from 'yjs';
import { noteFragmentName, noteToPlainText } from '../../../app/editor/conversions';
import { installDom } from '../../../app/editor/testing/dom';
import { createTestEditor, pressKey, typeText } from '../../../app/editor/testing/editor';
import { scaled, waitUntil as waitFor } from '../../support/wait';

const cleanups: (() => Promise<void> | void)[] = [];
beforeEach(() => {
  cleanups.push(installDom());
});
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups.length = 0;
});

const fastTimers = {
  after(ms: number, callback: () => void) {
    const handle = setTimeout(callback, ms / 50);
    return () => clearTimeout(handle);
  },
};

/** Puts the caret at the end of the first text block holding `text`. */
function caretAfter(editor: Editor, text: string): void {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isTextblock && node.textContent.includes(text)) at = pos + 1 + node.content.size;
  });
  editor.commands.setTextSelection(at);
}

describe('two editors on two devices', () => {
  it(
    'converge after concurrent typing, online and offline',
    async () => {
      const service = await startSyncService();
      cleanups.push(() => service.close());
      const proxy = await startChaosProxy({ targetPort: service.port, seed: 14 });
      cleanups.push(() => proxy.close());
      const editors: Editor[] = [];
      for (const deviceId of ['laptop', 'desktop']) {
        const device = await createTestDevice({
          deviceId,
          actor: 'account-1',
          url: () => service.socketUrl(service.mint('account-1', deviceId), proxy.port),
        });
        cleanups.push(() => device.stop());
        const window = await device.openWindow(undefined, fastTimers);
        await window.engine.start();
        const handle = await window.engine.openNote('0190f5a4-0000-7000-8000-0000000000c1');
        const { editor } = createTestEditor({ doc: handle.doc });
        cleanups.push(() => {
          editor.destroy();
          handle.release();
        });
        editors.push(editor);
      }
      const [laptop, desktop] = editors;
      const text = (editor: Editor) =>
        noteToPlainText(
          (editor.extensionManager.extensions.find((e) => e.name === 'collaboration')!.options as { document: import('yjs').Doc }).document,
        );

      proxy.calm();
      laptop.commands.focus('start');
      typeText(laptop, 'Agenda');
      await waitFor('the desktop shows the first line', () => desktop.getText().includes('Agenda'));

      // Both type into the same line and add blocks at the same time, online.
      caretAfter(desktop, 'Agenda');
      caretAfter(laptop, 'Agenda');
      for (const [l, d] of [
        [' one', ' two'],
        [' three', ' four'],
      ]) {
        typeText(laptop, l);
        typeText(desktop, d);
      }
      pressKey(laptop, 'Enter');
      typeText(laptop, '[ ] laptop item');
      caretAfter(desktop, 'Agenda');
      pressKey(desktop, 'Enter');
      typeText(desktop, '- desktop point');

      // And again while the connection is down.
      proxy.setOffline(true);
      proxy.cutAll();
      caretAfter(laptop, 'laptop item');
      typeText(laptop, ' (offline)');
      caretAfter(desktop, 'desktop point');
      typeText(desktop, ' (offline too)');
      proxy.setOffline(false);

      await waitFor(
        'both editors show the same document',
        () =>
          JSON.stringify(laptop.getJSON()) === JSON.stringify(desktop.getJSON()) &&
          text(laptop).includes('(offline too)') &&
          text(desktop).includes('(offline)'),
      );
      const merged = text(laptop);
      expect(merged).toBe(text(desktop));
      for (const piece of [' one', ' two', ' three', ' four', 'laptop item (offline)', 'desktop point (offline too)'])
        expect(merged).toContain(piece);
      const types = laptop.getJSON().content!.map((block) => block.type);
      expect(types).toEqual(expect.arrayContaining(['taskList', 'bulletList']));
    },
    scaled(60_000),
  );

  it('hold the same text as the service after half an emoji is typed into one of them', async () => {
    const service = await startSyncService();
    cleanups.push(() => service.close());
    const noteId = '0190f5a4-0000-7000-8000-0000000000c2';
    const docs: import('yjs').Doc[] = [];
    let laptop: Editor | undefined;
    for (const deviceId of ['laptop', 'desktop']) {
      const device = await createTestDevice({
        deviceId,
        actor: 'account-1',
        url: () => service.socketUrl(service.mint('account-1', deviceId)),
      });
      cleanups.push(() => device.stop());
      const window = await device.openWindow(undefined, fastTimers);
      await window.engine.start();
      const handle = await window.engine.openNote(noteId);
      cleanups.push(() => handle.release());
      docs.push(handle.doc);
      if (!laptop) {
        laptop = createTestEditor({ doc: handle.doc }).editor;
        cleanups.push(() => laptop!.destroy());
      }
    }
    laptop!.commands.focus('start');
    typeText(laptop!, 'cut \ud83d in half');
    const held = () => {
      const atService = new Y.Doc();
      const rows = service.db.prepare('SELECT data FROM sync_note_updates WHERE note_id = ? ORDER BY id').all(noteId) as {
        data: Uint8Array;
      }[];
      for (const row of rows) Y.applyUpdate(atService, row.data);
      return [...docs, atService].map((doc) => doc.getXmlFragment(noteFragmentName).toString());
    };
    await waitFor('the desktop and the service hold the whole line', () => held().every((body) => body.includes('in half')));
    const [onLaptop, onDesktop, atService] = held();
    expect(onLaptop).toBe(onDesktop);
    expect(onLaptop).toBe(atService);
    expect(onLaptop).toContain('cut \ufffd in half');
    expect(noteToPlainText(docs[0])).toBe(noteToPlainText(docs[1]));
  });
});
