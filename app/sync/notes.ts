// Note documents: one shared (Yjs) document per note a window has open, built
// from the note's update log in `note_updates`, with every later update
// appended to that log and exchanged with the service as binary frames on the
// window's sync socket.
//
// Unsent edits. An edit made while the socket is closed is only stored, and a
// note that is not open when the socket comes back would never be announced,
// so its edits would never leave the device. Every local edit therefore also
// marks its note in `sync_state` ("note_unsent:<id>" = a fresh token). At each
// attach the store opens every marked note for a moment and syncs it. A mark
// is cleared only once the service has certainly taken the edits: after this
// window sent what the service lacked (a SyncStep2, or Updates), it sends one
// more SyncStep1; the service answers its SyncStep1s in order, so the answer
// to that one proves the edits before it arrived. The mark is removed only if
// it still holds the same token, so a newer edit of another window stays marked.
// The answers are counted per note for the whole connection, not per document:
// a note closed and opened again still gets the answers its earlier document
// asked for, and each must be matched to its own question, never to a later one.
// A SyncStep1 counts as asked once its last frame went out while the service
// had the note open; one that left after its note-close is never answered.
// While attached, the store also looks at the marks again a moment after
// `sync_state` changes: a window that closed before its edits were confirmed
// leaves marks that another window then sends, without waiting for its next
// connection.
import * as Y from 'yjs';
import type { DatabaseAdapter } from '../data/adapter';
import { whenSettled } from './settle';
import { unsentNotePrefix } from './unsent-notes';
import { keepTextWellFormed } from './well-formed-text';
import {
  createNoteFrameQueue,
  createNoteReassembler,
  decodeNoteFrame,
  frameChunk,
  noteChunkBytes,
  type NoteFrameQueue,
  encodeSyncStep1,
  encodeUpdateMessage,
  handleSyncMessage,
  messageSyncStep1,
  messageSyncStep2,
  syncMessageType,
} from '@quillory/protocol';

const compactionThreshold = 200;
const unsentPrefix = unsentNotePrefix;
/** Quiet time after the last live edit before the service is asked to confirm it. */
const confirmDelayMs = 300;
/** Quiet time after a change of `sync_state` before the marks are read again. */
const rescanDelayMs = 1000;

export interface NoteHandle {
  doc: Y.Doc;
  release(): void;
  /** Resolves once every log write of this note queued so far has finished (failed ones included). */
  written(): Promise<void>;
}

interface NoteChannel {
  sendControl(message: unknown): void;
  sendFrame(bytes: Uint8Array): void;
}

export interface NoteDocuments {
  open(noteId: string): Promise<NoteHandle>;
  attach(channel: NoteChannel): void;
  detach(): void;
  receive(bytes: Uint8Array): void;
  /** The notes were purged: their open documents no longer store or send anything. */
  forget(noteIds: readonly string[]): void;
}

interface Entry {
  noteId: string;
  doc: Y.Doc;
  holders: number;
  tail: Promise<void>;
  /** Token of the newest unsent mark this document's content covers. */
  unsentToken?: string;
  /**
   * Tokens whose marks need no catching up, oldest first: the mark found at
   * the load, which the loaded log covers, and this window's own edits. A
   * token stays until a later mark of this window is written over it, not
   * until the service confirms its edits: a confirmation can arrive while
   * the write of the confirmed mark still waits behind earlier ones, and the
   * older own mark it replaces is then still in the table.
   */
  ownTokens: Set<string>;
  confirmTimer?: ReturnType<typeof setTimeout>;
  /** Held while the note is open only to send its unsent edits. */
  transient?: NoteHandle;
  /**
   * A log write failed: later updates may build on the one that is missing, so
   * the next write stores the whole document instead of its update.
   */
  logIncomplete: boolean;
  /** Updates waiting for the next log write, merged into one row. */
  nextWrite?: LogBatch;
  /** The note was purged while open: its edits go nowhere, so that its document stays gone. */
  purged?: boolean;
}

interface LogBatch {
  updates: Uint8Array[];
  /** The unsent mark to store with them, when one of them is local. */
  token?: string;
}

const loadMarker = Symbol('note-load');
const logMarker = Symbol('note-log');
const remoteMarker = Symbol('note-remote');

export function createNoteDocuments(options: {
  db: DatabaseAdapter;
  now: () => number;
  yieldTurn?: () => Promise<void>;
  chunkBytes?: number;
  onError?: (error: unknown) => void;
  newToken?: () => string;
}): NoteDocuments {
  const { db, now } = options;
  const yieldTurn = options.yieldTurn ?? (() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
  const chunkBytes = options.chunkBytes ?? noteChunkBytes;
  const onError = options.onError ?? (() => {});
  const newToken = options.newToken ?? (() => crypto.randomUUID());
  const entries = new Map<string, Promise<Entry>>();
  const loaded = new Map<string, Entry>();
  const reassembler = createNoteReassembler();
  let channel: NoteChannel | undefined;
  let frames: NoteFrameQueue | undefined;
  let stopWatching: (() => void) | undefined;
  let rescanTimer: ReturnType<typeof setTimeout> | undefined;
  let scanning: Promise<void> | undefined;
  let scanAgain = false;
  /**
   * Per note, one element per SyncStep1 sent on this connection and not yet
   * answered: the token its answer confirms. It outlives the documents that
   * asked, since the service answers a closed document's questions too.
   */
  let confirmQueues = new Map<string, (string | undefined)[]>();
  /** Notes this connection has announced and not closed since: the service takes their messages. */
  let openAtService = new Set<string>();
  /** The messages given to the frame queue and not yet wholly sent, in order. */
  let outgoing: { noteId: string; question?: { token: string | undefined } }[] = [];

  const chain = (entry: Entry, work: () => Promise<unknown>, isLogWrite = false) => {
    entry.tail = entry.tail.then(work).then(
      () => undefined,
      (error) => {
        if (isLogWrite) entry.logIncomplete = true;
        onError(error);
      },
    );
  };

  /** What to store for an update: the update, or the whole document after a lost write. */
  const logData = (entry: Entry, update: Uint8Array): Uint8Array => {
    if (!entry.logIncomplete) return update;
    entry.logIncomplete = false;
    return Y.encodeStateAsUpdate(entry.doc);
  };

  /**
   * Appends an update to the note's log. Updates that arrive while an earlier
   * write is still waiting or running go into the next write as one merged
   * update, so fast typing costs a few writes, not one per keystroke, and a
   * window that is about to close has little left to write. A local update
   * also (re)marks the note as holding unsent edits, in the same transaction.
   */
  function queueLogWrite(entry: Entry, update: Uint8Array, token: string | undefined) {
    const waiting = entry.nextWrite;
    if (waiting) {
      waiting.updates.push(update);
      if (token !== undefined) waiting.token = token;
      return;
    }
    const batch: LogBatch = { updates: [update], token };
    entry.nextWrite = batch;
    chain(
      entry,
      () => {
        if (entry.nextWrite === batch) entry.nextWrite = undefined;
        if (entry.purged) return Promise.resolve();
        const data = logData(entry, batch.updates.length === 1 ? batch.updates[0] : Y.mergeUpdates(batch.updates));
        const insert = ['INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)', [entry.noteId, data, now()]] as const;
        if (batch.token === undefined) return db.exec(...insert);
        const mark = batch.token;
        return (async () => {
          const foreignLog = await db.transaction(async (tx) => {
            const previous = (await tx.query('SELECT value FROM sync_state WHERE key = ?', [unsentPrefix + entry.noteId]))[0]?.value;
            await tx.exec(...insert);
            await tx.exec('INSERT INTO sync_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [
              unsentPrefix + entry.noteId,
              mark,
            ]);
            // The mark this edit replaces stood for another window's unsent
            // edits, which this document may not hold: take them from the log,
            // so that confirming this mark also confirms them.
            if (typeof previous !== 'string' || entry.ownTokens.has(previous)) return undefined;
            return tx.query('SELECT data FROM note_updates WHERE note_id = ? ORDER BY seq', [entry.noteId]);
          });
          forgetTokensBefore(entry, mark);
          if (foreignLog) absorbLog(entry, foreignLog);
        })();
      },
      true,
    );
  }

  /** `mark` is written: the tokens before it can no longer stand in the table. */
  function forgetTokensBefore(entry: Entry, mark: string) {
    for (const token of entry.ownTokens) {
      if (token === mark) return;
      entry.ownTokens.delete(token);
    }
  }

  function sendMessage(noteId: string, payload: Uint8Array, question?: { token: string | undefined }) {
    if (!frames) return;
    outgoing.push({ noteId, question });
    frames.enqueue(noteId, payload);
  }

  /** A frame went out: the message it ends is sent, and a SyncStep1 among them is owed an answer. */
  function frameSent(bytes: Uint8Array) {
    const frame = decodeNoteFrame(bytes);
    if (!frame || frame.kind === frameChunk) return;
    const message = outgoing.shift();
    if (!message?.question || !openAtService.has(message.noteId)) return;
    let queue = confirmQueues.get(message.noteId);
    if (!queue) confirmQueues.set(message.noteId, (queue = []));
    queue.push(message.question.token);
  }

  function sendSyncStep1(entry: Entry, token: string | undefined) {
    sendMessage(entry.noteId, encodeSyncStep1(entry.doc), { token });
  }

  function announce(entry: Entry) {
    if (!channel) return;
    channel.sendControl({ type: 'note-open', id: entry.noteId });
    openAtService.add(entry.noteId);
    sendSyncStep1(entry, undefined);
  }

  function scheduleConfirm(entry: Entry) {
    if (entry.confirmTimer !== undefined) clearTimeout(entry.confirmTimer);
    entry.confirmTimer = setTimeout(() => {
      entry.confirmTimer = undefined;
      if (frames && entry.unsentToken !== undefined && loaded.get(entry.noteId) === entry) {
        sendSyncStep1(entry, entry.unsentToken);
      }
    }, confirmDelayMs);
  }

  const clearMark = (noteId: string, token: string) =>
    db.exec('DELETE FROM sync_state WHERE key = ? AND value = ?', [unsentPrefix + noteId, token]);

  /** The answer to the oldest unanswered SyncStep1 of a note arrived: the token it confirms, if any. */
  function takeAnswer(noteId: string): string | undefined {
    const queue = confirmQueues.get(noteId);
    const token = queue?.shift();
    if (queue?.length === 0) confirmQueues.delete(noteId);
    return token;
  }

  function confirmed(entry: Entry, token: string) {
    chain(entry, () => clearMark(entry.noteId, token));
    if (entry.unsentToken === token) entry.unsentToken = undefined;
    if (entry.transient && entry.unsentToken === undefined) {
      const handle = entry.transient;
      entry.transient = undefined;
      handle.release();
    }
  }

  async function load(noteId: string): Promise<Entry> {
    // The mark is read before the log, so whatever it covers is in the document.
    const markRows = await db.query('SELECT value FROM sync_state WHERE key = ?', [unsentPrefix + noteId]);
    const mark = markRows[0]?.value;
    const doc = new Y.Doc();
    keepTextWellFormed(doc);
    const rows = await db.query('SELECT data FROM note_updates WHERE note_id = ? ORDER BY seq', [noteId]);
    for (const row of rows) if (row.data instanceof Uint8Array) Y.applyUpdate(doc, row.data, loadMarker);
    const entry: Entry = {
      noteId,
      doc,
      holders: 0,
      tail: Promise.resolve(),
      unsentToken: typeof mark === 'string' ? mark : undefined,
      ownTokens: new Set(typeof mark === 'string' ? [mark] : []),
      logIncomplete: false,
    };
    doc.on('update', (update: Uint8Array, origin: unknown) => {
      // Updates read back from the log are stored already and go out below.
      if (origin === logMarker || entry.purged) return;
      if (origin === remoteMarker) {
        queueLogWrite(entry, update, undefined);
        return;
      }
      const token = newToken();
      entry.unsentToken = token;
      entry.ownTokens.add(token);
      queueLogWrite(entry, update, token);
      if (frames) {
        sendMessage(noteId, encodeUpdateMessage(update));
        scheduleConfirm(entry);
      }
    });
    if (rows.length >= compactionThreshold) {
      const at = now();
      chain(entry, () => compactNoteUpdates(db, noteId, at));
    }
    loaded.set(noteId, entry);
    return entry;
  }

  async function open(noteId: string): Promise<NoteHandle> {
    let promise = entries.get(noteId);
    if (!promise) {
      promise = load(noteId);
      entries.set(noteId, promise);
      // A failed load is forgotten, so a later open tries again.
      promise.catch(() => {
        if (entries.get(noteId) === promise) entries.delete(noteId);
      });
    }
    const entry = await promise;
    entry.holders += 1;
    if (entry.holders === 1) announce(entry);
    let released = false;
    return {
      doc: entry.doc,
      written: () => whenSettled(() => entry.tail),
      release() {
        if (released) return;
        released = true;
        entry.holders -= 1;
        if (entry.holders > 0) return;
        entries.delete(noteId);
        loaded.delete(noteId);
        if (entry.confirmTimer !== undefined) clearTimeout(entry.confirmTimer);
        if (channel) {
          channel.sendControl({ type: 'note-close', id: noteId });
          openAtService.delete(noteId);
        }
        // A lost write is made good once more before the document goes.
        chain(entry, async () => {
          if (entry.logIncomplete && !entry.purged) {
            await db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)', [
              noteId,
              logData(entry, new Uint8Array()),
              now(),
            ]);
          }
        });
        void entry.tail.then(() => entry.doc.destroy());
      },
    };
  }

  /** Applies a note's logged updates to its open document and, when attached, sends the whole state. */
  function absorbLog(entry: Entry, rows: readonly Record<string, unknown>[]) {
    if (loaded.get(entry.noteId) !== entry) return;
    for (const row of rows) if (row.data instanceof Uint8Array) Y.applyUpdate(entry.doc, row.data, logMarker);
    if (frames) sendMessage(entry.noteId, encodeUpdateMessage(Y.encodeStateAsUpdate(entry.doc)));
  }

  /**
   * A note open here may be marked by another window's unsent edits, which
   * this window's document does not hold: read them from the log, send the
   * document's whole state, and ask the service to confirm.
   */
  async function catchUpOpenNote(noteId: string, token: unknown) {
    const entry = await entries.get(noteId)?.catch(() => undefined);
    if (!entry || typeof token !== 'string' || token === entry.unsentToken || entry.ownTokens.has(token)) return;
    const rows = await db.query('SELECT data FROM note_updates WHERE note_id = ? ORDER BY seq', [noteId]);
    if (!frames || loaded.get(noteId) !== entry) return;
    absorbLog(entry, rows);
    entry.unsentToken = token;
    sendSyncStep1(entry, token);
  }

  async function openUnsentNotes() {
    const rows = await db.query(`SELECT key, value FROM sync_state WHERE substr(key, 1, ${unsentPrefix.length}) = ?`, [unsentPrefix]);
    for (const row of rows) {
      const noteId = String(row.key).slice(unsentPrefix.length);
      if (!channel) return;
      if (entries.has(noteId)) {
        await catchUpOpenNote(noteId, row.value);
        continue;
      }
      try {
        const handle = await open(noteId);
        const entry = loaded.get(noteId);
        if (!entry || !channel) {
          handle.release();
          continue;
        }
        entry.transient = handle;
      } catch (error) {
        onError(error);
      }
    }
  }

  /** Reads the marks and sends what they name; one scan at a time, a request during one runs it again. */
  function scanMarks() {
    if (scanning) {
      scanAgain = true;
      return;
    }
    scanning = openUnsentNotes()
      .catch(onError)
      .finally(() => {
        scanning = undefined;
        if (scanAgain && channel) {
          scanAgain = false;
          scanMarks();
        }
      });
  }

  function watchMarks() {
    stopWatching = db.onChange((tables) => {
      if (!tables.has('sync_state') || !channel) return;
      if (rescanTimer !== undefined) clearTimeout(rescanTimer);
      rescanTimer = setTimeout(() => {
        rescanTimer = undefined;
        if (channel) scanMarks();
      }, rescanDelayMs);
    });
  }

  function unwatchMarks() {
    stopWatching?.();
    stopWatching = undefined;
    if (rescanTimer !== undefined) clearTimeout(rescanTimer);
    rescanTimer = undefined;
    scanAgain = false;
  }

  return {
    open,
    attach(next) {
      channel = next;
      confirmQueues = new Map();
      openAtService = new Set();
      outgoing = [];
      frames = createNoteFrameQueue({
        sendFrame: (bytes) => {
          next.sendFrame(bytes);
          frameSent(bytes);
        },
        yieldTurn,
        chunkBytes,
      });
      reassembler.reset();
      for (const promise of entries.values()) {
        promise.then(
          (entry) => {
            if (channel === next && entry.holders > 0) announce(entry);
          },
          () => {},
        );
      }
      unwatchMarks();
      watchMarks();
      scanMarks();
    },
    detach() {
      unwatchMarks();
      frames?.clear();
      frames = undefined;
      channel = undefined;
      reassembler.reset();
      confirmQueues = new Map();
      openAtService = new Set();
      outgoing = [];
      for (const entry of loaded.values()) {
        // A confirmation asked on the next connection before this window has
        // sent its edits there would prove nothing: the edits went out on this
        // one, and may be lost with it.
        if (entry.confirmTimer !== undefined) clearTimeout(entry.confirmTimer);
        entry.confirmTimer = undefined;
        if (entry.transient) {
          const handle = entry.transient;
          entry.transient = undefined;
          handle.release();
        }
      }
    },
    forget(noteIds) {
      for (const noteId of noteIds) {
        const entry = loaded.get(noteId);
        if (!entry) continue;
        entry.purged = true;
        entry.unsentToken = undefined;
        if (entry.confirmTimer !== undefined) clearTimeout(entry.confirmTimer);
        entry.confirmTimer = undefined;
      }
    },
    receive(bytes) {
      const result = reassembler.push(bytes);
      if (result.status !== 'message') return;
      const { noteId, payload } = result;
      // Matched as it arrives, whether or not a document of the note is open now.
      const answered = syncMessageType(payload) === messageSyncStep2 ? takeAnswer(noteId) : undefined;
      const promise = entries.get(noteId);
      if (!promise) {
        if (answered !== undefined) clearMark(noteId, answered).catch(onError);
        return;
      }
      promise.then(
        (entry) => {
          if (loaded.get(entry.noteId) !== entry) {
            if (answered !== undefined) clearMark(noteId, answered).catch(onError);
            return;
          }
          const handled = handleSyncMessage(entry.doc, payload, remoteMarker);
          if (handled.ok && handled.type === messageSyncStep1 && handled.reply && frames) {
            sendMessage(entry.noteId, handled.reply);
            // Ask again, so that the answer proves the service took what we sent.
            if (entry.unsentToken !== undefined) sendSyncStep1(entry, entry.unsentToken);
          }
          if (answered !== undefined) confirmed(entry, answered);
        },
        () => {
          if (answered !== undefined) clearMark(noteId, answered).catch(onError);
        },
      );
    },
  };
}

/** Replaces a note's log by one merged update, in one transaction. */
async function compactNoteUpdates(db: DatabaseAdapter, noteId: string, now: number): Promise<void> {
  await db.transaction(async (tx) => {
    const rows = await tx.query('SELECT seq, data FROM note_updates WHERE note_id = ? ORDER BY seq', [noteId]);
    const updates = rows.map((r) => r.data).filter((d): d is Uint8Array => d instanceof Uint8Array);
    const lastSeq = rows[rows.length - 1]?.seq;
    if (updates.length <= 1 || typeof lastSeq !== 'number') return;
    await tx.exec('DELETE FROM note_updates WHERE note_id = ? AND seq <= ?', [noteId, lastSeq]);
    await tx.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, ?)', [noteId, Y.mergeUpdates(updates), now]);
  });
}
