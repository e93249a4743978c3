import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { openTestDatabase } from './testing/database';
import { createNoteDocuments, type NoteDocuments } from './notes';
import {
  createNoteReassembler,
  splitNoteMessage,
  encodeSyncStep1,
  encodeUpdateMessage,
  handleSyncMessage,
  messageSyncStep1,
  messageSyncStep2,
  messageUpdate,
  syncMessageType,
} from '@quillory/protocol';

let db: Awaited<ReturnType<typeof openTestDatabase>>;
beforeEach(async () => {
  db = await openTestDatabase();
});
afterEach(() => db.close());

const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

function channel() {
  const controls: unknown[] = [];
  const messages: { noteId: string; payload: Uint8Array }[] = [];
  const reassembler = createNoteReassembler();
  return {
    controls,
    messages,
    channel: {
      sendControl: (m: unknown) => controls.push(m),
      sendFrame: (bytes: Uint8Array) => {
        const result = reassembler.push(bytes);
        if (result.status === 'message') messages.push({ noteId: result.noteId, payload: result.payload });
      },
    },
  };
}

function store(): NoteDocuments {
  return createNoteDocuments({ db, now: () => 1, yieldTurn: () => Promise.resolve() });
}

const logSize = async (noteId = 'n1') =>
  Number((await db.query('SELECT count(*) AS n FROM note_updates WHERE note_id = ?', [noteId]))[0].n);
const toService = (notes: NoteDocuments, noteId: string, payload: Uint8Array) => {
  for (const frame of splitNoteMessage({ noteId, payload, chunkBytes: 64 })) notes.receive(frame);
};

describe('note documents', () => {
  it('shares one document between opens and announces it once', async () => {
    const notes = store();
    const c = channel();
    notes.attach(c.channel);
    const [one, two] = await Promise.all([notes.open('n1'), notes.open('n1')]);
    expect(one.doc).toBe(two.doc);
    expect(c.controls).toEqual([{ type: 'note-open', id: 'n1' }]);
    one.release();
    one.release();
    expect(c.controls.length).toBe(1);
    two.release();
    expect(c.controls).toEqual([
      { type: 'note-open', id: 'n1' },
      { type: 'note-close', id: 'n1' },
    ]);
  });

  it.each([
    [200, 1],
    [199, 199],
  ])('compacts a log of %i updates at open to %i rows, keeping the text', async (count, rows) => {
    const source = new Y.Doc();
    source.on(
      'update',
      (u: Uint8Array) => void db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)', ['n1', u, 0]),
    );
    for (let i = 0; i < count; i++) source.getText('t').insert(i, 'a');
    await tick();
    const handle = await store().open('n1');
    await tick();
    await vi.waitFor(async () => expect(await logSize()).toBe(rows));
    expect(handle.doc.getText('t').toString()).toBe('a'.repeat(count));
  });

  it('stores a burst of edits in few log writes, and tells when they are written', async () => {
    const handle = await store().open('n1');
    const text = handle.doc.getText('t');
    for (let i = 0; i < 50; i++) text.insert(i, 'a');
    await handle.written();
    const replay = async () => {
      const doc = new Y.Doc();
      for (const row of await db.query("SELECT data FROM note_updates WHERE note_id = 'n1' ORDER BY seq"))
        Y.applyUpdate(doc, row.data as Uint8Array);
      return doc.getText('t').toString();
    };
    expect(await replay()).toBe('a'.repeat(50));
    expect(await logSize()).toBeLessThan(5);
    expect(await db.query("SELECT key FROM sync_state WHERE key = 'note_unsent:n1'")).toHaveLength(1);
    text.insert(0, 'b');
    await handle.written();
    expect(await replay()).toBe(`b${'a'.repeat(50)}`);
  });

  it('neither stores nor sends edits of a note purged while it is open, whose document went with its row', async () => {
    const notes = store();
    const c = channel();
    notes.attach(c.channel);
    const handle = await notes.open('n1');
    handle.doc.getText('t').insert(0, 'before');
    await handle.written();
    const sent = c.messages.length;
    await db.exec("DELETE FROM note_updates WHERE note_id = 'n1'");
    notes.forget(['n1']);
    handle.doc.getText('t').insert(0, 'after ');
    await handle.written();
    handle.release();
    await handle.written();
    expect(await logSize()).toBe(0);
    expect(c.messages.slice(sent).filter((m) => syncMessageType(m.payload) === messageUpdate)).toEqual([]);
  });

  it('answers the service SyncStep1 and stores the service updates without sending them back', async () => {
    const notes = store();
    const c = channel();
    notes.attach(c.channel);
    const handle = await notes.open('n1');
    handle.doc.getText('t').insert(0, 'local');
    await tick();
    c.messages.length = 0;
    toService(notes, 'n1', encodeSyncStep1(new Y.Doc()));
    await tick();
    const reply = c.messages.find((m) => syncMessageType(m.payload) === messageSyncStep2)!;
    const service = new Y.Doc();
    handleSyncMessage(service, reply.payload, 'x');
    expect(service.getText('t').toString()).toBe('local');

    const other = new Y.Doc();
    other.getText('t').insert(0, 'remote ');
    c.messages.length = 0;
    toService(notes, 'n1', encodeUpdateMessage(Y.encodeStateAsUpdate(other)));
    await tick();
    await vi.waitFor(async () => expect(await logSize()).toBe(2));
    expect(handle.doc.getText('t').toString()).toContain('remote');
    expect(c.messages.filter((m) => syncMessageType(m.payload) === messageUpdate)).toEqual([]);
  });

  it('sends only the edit itself after reopening a note whose last edits are not confirmed yet', async () => {
    const notes = store();
    const c = channel();
    notes.attach(c.channel);
    const first = await notes.open('n1');
    first.doc.getText('t').insert(0, 'a long body '.repeat(50));
    await first.written();
    first.release();
    const again = await notes.open('n1');
    await tick();
    c.messages.length = 0;
    again.doc.getText('t').insert(0, 'x');
    await again.written();
    await tick();
    const updates = c.messages.filter((m) => syncMessageType(m.payload) === messageUpdate);
    expect(updates).toHaveLength(1);
    expect(updates[0].payload.length).toBeLessThan(100);
    again.release();
  });

  it('stores an edit made while detached and offers it after the next attach', async () => {
    const notes = store();
    const handle = await notes.open('n1');
    handle.doc.getText('t').insert(0, 'offline edit');
    await tick();
    expect(await logSize()).toBe(1);
    const c = channel();
    notes.attach(c.channel);
    await tick();
    expect(c.controls).toEqual([{ type: 'note-open', id: 'n1' }]);
    expect(c.messages.map((m) => syncMessageType(m.payload))).toEqual([0]);
    toService(notes, 'n1', encodeSyncStep1(new Y.Doc()));
    await tick();
    const reply = c.messages.find((m) => syncMessageType(m.payload) === messageSyncStep2)!;
    const service = new Y.Doc();
    handleSyncMessage(service, reply.payload, 'x');
    expect(service.getText('t').toString()).toBe('offline edit');
  });

  it('keeps the mark of an edit whose connection was cut until the next connection has sent the edit', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const notes = store();
      const marks = async () => {
        await vi.advanceTimersByTimeAsync(10);
        await handle.written();
        return (await db.query("SELECT key FROM sync_state WHERE key = 'note_unsent:n1'")).length;
      };
      const service = new Y.Doc();
      // The service answers each SyncStep1 the window sent, in order.
      const answer = (c: ReturnType<typeof channel>, from: number) => {
        const asked = c.messages.slice(from).filter((m) => syncMessageType(m.payload) === messageSyncStep1);
        for (const m of asked) {
          const handled = handleSyncMessage(service, m.payload, 'x');
          if (handled.ok && handled.reply) toService(notes, 'n1', handled.reply);
        }
        return c.messages.length;
      };
      const first = channel();
      notes.attach(first.channel);
      const handle = await notes.open('n1');
      handle.doc.getText('t').insert(0, 'edit');
      await vi.advanceTimersByTimeAsync(10);
      // Its update went out on the first connection and is lost with it.
      notes.detach();
      const second = channel();
      notes.attach(second.channel);
      // Past the quiet time after an edit; the service's own SyncStep1 has not
      // reached the window yet, and it answers what the window asked.
      await vi.advanceTimersByTimeAsync(2000);
      const seen = answer(second, 0);
      expect(await marks()).toBe(1);
      // Its SyncStep1 arrives: the window sends the edit and asks again.
      toService(notes, 'n1', encodeSyncStep1(service));
      await vi.advanceTimersByTimeAsync(10);
      for (const m of second.messages.slice(seen))
        if (syncMessageType(m.payload) !== messageSyncStep1) handleSyncMessage(service, m.payload, 'x');
      answer(second, seen);
      expect(service.getText('t').toString()).toBe('edit');
      expect(await marks()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('matches each answer to its own question when a note is closed and opened again on one connection', async () => {
    const notes = store();
    const c = channel();
    notes.attach(c.channel);
    const marks = async () => (await db.query("SELECT key FROM sync_state WHERE key = 'note_unsent:n1'")).length;
    const service = new Y.Doc();
    const answer = (payload: Uint8Array) => {
      const handled = handleSyncMessage(service, payload, 'x');
      return handled.ok ? handled.reply : undefined;
    };
    const first = await notes.open('n1');
    first.release();
    const second = await notes.open('n1');
    const asked = c.messages.map((m) => m.payload);
    expect(asked.map(syncMessageType)).toEqual([messageSyncStep1, messageSyncStep1]);
    second.doc.getText('t').insert(0, 'edit');
    await second.written();
    // The service handled both openings' questions before the edit reached it;
    // its answers, and its SyncStep1 of the first opening, are still on the way.
    const answers = asked.map(answer);
    const seen = c.messages.length;
    toService(notes, 'n1', encodeSyncStep1(service));
    await tick();
    for (const reply of answers) toService(notes, 'n1', reply!);
    await tick();
    await second.written();
    // Neither answer proves the edit: the connection may still lose it.
    expect(await marks()).toBe(1);
    // The rest arrives; the answer to the window's later question proves it.
    for (const m of c.messages.slice(seen)) {
      const reply = answer(m.payload);
      if (reply) toService(notes, 'n1', reply);
    }
    await tick();
    await second.written();
    expect(service.getText('t').toString()).toBe('edit');
    expect(await marks()).toBe(0);
    second.release();
  });

  it('expects no answer to a question that went out after its note was closed', async () => {
    // Frames of a long message wait for the next turn; this one waits until let go.
    let letGo!: () => void;
    const gate = new Promise<void>((resolve) => (letGo = resolve));
    const notes = createNoteDocuments({ db, now: () => 1, chunkBytes: 64, yieldTurn: () => gate });
    // What the service gets, in order: it takes messages of notes it has open and drops the rest.
    const wire: ({ control: { type: string } } | { payload: Uint8Array })[] = [];
    const reassembler = createNoteReassembler();
    notes.attach({
      sendControl: (m) => wire.push({ control: m as { type: string } }),
      sendFrame: (bytes) => {
        const result = reassembler.push(bytes);
        if (result.status === 'message') wire.push({ payload: result.payload });
      },
    });
    const service = new Y.Doc();
    let isOpen = false;
    let handled = 0;
    const serviceReads = () => {
      const answers: Uint8Array[] = [];
      for (const item of wire.slice(handled)) {
        if ('control' in item) isOpen = item.control.type === 'note-open';
        else if (isOpen) {
          const result = handleSyncMessage(service, item.payload, 'x');
          if (result.ok && result.reply) answers.push(result.reply);
        }
      }
      handled = wire.length;
      return answers;
    };
    const marks = async () => (await db.query("SELECT key FROM sync_state WHERE key = 'note_unsent:n1'")).length;

    const first = await notes.open('n1');
    first.doc.getText('t').insert(0, 'x'.repeat(200));
    await first.written();
    // The service's SyncStep1 arrives: the reply and a question queue up behind the long edit.
    toService(notes, 'n1', encodeSyncStep1(new Y.Doc()));
    await tick();
    first.release();
    letGo();
    await tick();
    const second = await notes.open('n1');
    for (const reply of serviceReads()) toService(notes, 'n1', reply);
    await tick();
    await second.written();
    expect(service.getText('t').length).toBe(0);
    expect(await marks()).toBe(1);
    // The service's SyncStep1 of the second opening arrives; now the edit goes out and is confirmed.
    toService(notes, 'n1', encodeSyncStep1(service));
    await tick();
    for (const reply of serviceReads()) toService(notes, 'n1', reply);
    await tick();
    await second.written();
    expect(service.getText('t').length).toBe(200);
    expect(await marks()).toBe(0);
    second.release();
  });

  it("never takes its own marks for another window's while a write is still on its way", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      // Log writes wait until let go: the service confirms an edit before its own write is in.
      let hold: Promise<void> | undefined;
      let wholeLogReads = 0;
      const slow = {
        ...db,
        query: (sql: string, params?: Parameters<typeof db.query>[1]) => {
          if (sql.startsWith('SELECT data FROM note_updates')) wholeLogReads += 1;
          return db.query(sql, params);
        },
        exec: db.exec.bind(db),
        onChange: db.onChange.bind(db),
        transaction: async <T>(body: Parameters<typeof db.transaction<T>>[0]) => {
          await hold;
          return db.transaction(body);
        },
      };
      const notes = createNoteDocuments({ db: slow, now: () => 1, yieldTurn: () => Promise.resolve() });
      const c = channel();
      notes.attach(c.channel);
      const service = new Y.Doc();
      let read = 0;
      const serviceReads = () => {
        for (const m of c.messages.slice(read)) {
          const handled = handleSyncMessage(service, m.payload, 'x');
          if (handled.ok && handled.reply) toService(notes, 'n1', handled.reply);
        }
        read = c.messages.length;
      };
      const handle = await notes.open('n1');
      const readsAtOpen = wholeLogReads;
      const text = handle.doc.getText('t');
      text.insert(0, 'a');
      await handle.written();
      await vi.advanceTimersByTimeAsync(2000);
      serviceReads();
      await vi.advanceTimersByTimeAsync(10);
      for (let round = 0; round < 3; round += 1) {
        let letGo!: () => void;
        hold = new Promise<void>((resolve) => (letGo = resolve));
        text.insert(0, 'b');
        // The quiet time passes and the marks are read again while the write waits.
        await vi.advanceTimersByTimeAsync(2000);
        serviceReads();
        await vi.advanceTimersByTimeAsync(2000);
        letGo();
        await handle.written();
        await vi.advanceTimersByTimeAsync(2000);
        serviceReads();
        await vi.advanceTimersByTimeAsync(10);
      }
      await handle.written();
      expect(wholeLogReads).toBe(readsAtOpen);
      expect(service.getText('t').toString()).toBe('bbba');
      expect(await db.query("SELECT key FROM sync_state WHERE key = 'note_unsent:n1'")).toHaveLength(0);
      handle.release();
    } finally {
      vi.useRealTimers();
    }
  });

  it('makes good a lost log write, so the stored log still loads the whole note', async () => {
    let failNext = false;
    const errors: unknown[] = [];
    const flaky = {
      ...db,
      query: db.query.bind(db),
      exec: db.exec.bind(db),
      onChange: db.onChange.bind(db),
      transaction: <T>(body: Parameters<typeof db.transaction<T>>[0]) => {
        if (failNext) {
          failNext = false;
          return Promise.reject(new Error('disk full'));
        }
        return db.transaction(body);
      },
    };
    const notes = createNoteDocuments({ db: flaky, now: () => 1, yieldTurn: () => Promise.resolve(), onError: (e) => errors.push(e) });
    const handle = await notes.open('n1');
    handle.doc.getText('t').insert(0, 'one ');
    await tick();
    failNext = true;
    handle.doc.getText('t').insert(4, 'two ');
    await tick();
    handle.doc.getText('t').insert(8, 'three');
    await tick();
    handle.release();
    await tick();
    expect(errors.length).toBe(1);
    const reopened = await store().open('n1');
    expect(reopened.doc.getText('t').toString()).toBe('one two three');
  });

  it('drops messages for notes that are not open, and unreadable ones', async () => {
    const notes = store();
    const c = channel();
    notes.attach(c.channel);
    const handle = await notes.open('n1');
    toService(notes, 'other', encodeSyncStep1(new Y.Doc()));
    toService(notes, 'n1', new Uint8Array([7, 1, 2]));
    toService(notes, 'n1', new Uint8Array([2, 50, 1]));
    await tick();
    expect(c.messages.map((m) => syncMessageType(m.payload))).toEqual([0]);
    expect(handle.doc.getText('t').toString()).toBe('');
  });
});
