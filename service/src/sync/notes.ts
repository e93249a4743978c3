// Note documents on the service: one shared document per open note of an
// account, loaded from its update log, written back update by update, and
// exchanged with the y-protocols sync steps. Every update a connection sends
// is stored and relayed to every other connection that has the note open,
// other windows of the same device included.
//
// An update that cannot be stored at once (another process holds the file)
// waits in memory, in order, and is written on a timer as soon as the file is
// free; a note loaded meanwhile takes the waiting updates too, so what an
// open document holds always reaches the log.
import * as Y from 'yjs';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import * as syncProtocol from 'y-protocols/sync';
import { encodeSyncStep1, encodeUpdateMessage } from '@quillory/protocol';
import { isBusy } from '../database.js';
import type { SyncStore } from './store.js';

/** A note log this long is merged into one update when the note is loaded. */
const noteCompactionThreshold = 200;
const retryPauseMs = 50;

export interface NotePeer {
  accountId: string;
  sendNoteMessage(noteId: string, payload: Uint8Array): void;
}

interface OpenNote {
  doc: Y.Doc;
  peers: Set<NotePeer>;
}

interface WaitingUpdate {
  accountId: string;
  noteId: string;
  data: Uint8Array;
}

export class NoteHub {
  private readonly notes = new Map<string, OpenNote>();
  private readonly waiting: WaitingUpdate[] = [];
  private retry: NodeJS.Timeout | undefined;

  constructor(private readonly store: SyncStore) {}

  /** Appends an update to the note's log, after any that are still waiting. */
  private persist(update: WaitingUpdate): void {
    if (this.waiting.length === 0) {
      try {
        this.store.appendNoteUpdate(update.accountId, update.noteId, update.data);
        return;
      } catch (error) {
        if (!isBusy(error)) throw error;
      }
    }
    this.waiting.push(update);
    this.retry ??= setTimeout(() => {
      this.retry = undefined;
      this.flush();
    }, retryPauseMs);
  }

  /** Writes the waiting updates in one transaction; tries again later while the file is locked. */
  private flush(): void {
    if (this.waiting.length === 0) return;
    try {
      this.store.appendNoteUpdates(this.waiting);
      this.waiting.length = 0;
    } catch (error) {
      if (!isBusy(error)) throw error;
      this.retry ??= setTimeout(() => {
        this.retry = undefined;
        this.flush();
      }, retryPauseMs);
    }
  }

  /** The last chance for waiting updates, as the service stops (its caller lets SQLite wait). */
  stop(): void {
    clearTimeout(this.retry);
    this.retry = undefined;
    if (this.waiting.length > 0) this.store.appendNoteUpdates(this.waiting);
    this.waiting.length = 0;
  }

  private key(accountId: string, noteId: string) {
    return `${accountId}\u0000${noteId}`;
  }

  private load(accountId: string, noteId: string): OpenNote {
    const doc = new Y.Doc({ gc: true });
    const rows = this.store.noteUpdates(accountId, noteId);
    const updates: Uint8Array[] = [];
    const stillWaiting = this.waiting.filter((w) => w.accountId === accountId && w.noteId === noteId).map((w) => w.data);
    for (const data of [...rows.map((row) => new Uint8Array(row.data)), ...stillWaiting]) {
      try {
        Y.applyUpdate(doc, data);
        updates.push(data);
      } catch {
        // A stored update that does not apply is skipped; the rest still load.
      }
    }
    if (rows.length >= noteCompactionThreshold && updates.length > 1) {
      try {
        this.store.compactNote(accountId, noteId, rows[rows.length - 1]!.id, Y.encodeStateAsUpdate(doc));
      } catch (error) {
        // Compaction only saves work: with the file locked the next load does it.
        if (!isBusy(error)) throw error;
      }
    }
    const note: OpenNote = { doc, peers: new Set() };
    doc.on('update', (update: Uint8Array, origin: unknown) => {
      this.persist({ accountId, noteId, data: update });
      const message = encodeUpdateMessage(update);
      for (const peer of note.peers) if (peer !== origin) peer.sendNoteMessage(noteId, message);
    });
    return note;
  }

  open(peer: NotePeer, noteId: string): void {
    const key = this.key(peer.accountId, noteId);
    let note = this.notes.get(key);
    if (!note) {
      note = this.load(peer.accountId, noteId);
      this.notes.set(key, note);
    }
    note.peers.add(peer);
    peer.sendNoteMessage(noteId, encodeSyncStep1(note.doc));
  }

  close(peer: NotePeer, noteId: string): void {
    const key = this.key(peer.accountId, noteId);
    const note = this.notes.get(key);
    if (!note) return;
    note.peers.delete(peer);
    if (note.peers.size === 0) {
      this.notes.delete(key);
      note.doc.destroy();
    }
  }

  /** Handles one complete sync message of a peer for a note it has open. */
  receive(peer: NotePeer, noteId: string, payload: Uint8Array): void {
    const note = this.notes.get(this.key(peer.accountId, noteId));
    if (!note || !note.peers.has(peer)) return;
    const encoder = encoding.createEncoder();
    try {
      syncProtocol.readSyncMessage(decoding.createDecoder(payload), encoder, note.doc, peer);
    } catch {
      return; // unreadable message: dropped
    }
    if (encoding.length(encoder) > 0) peer.sendNoteMessage(noteId, encoding.toUint8Array(encoder));
  }

  /**
   * Drops the open document of a purged note, and its updates still waiting
   * to be written. Its peers are no longer served; the caller forgets the
   * note on their side.
   */
  forget(accountId: string, noteId: string): void {
    for (let i = this.waiting.length - 1; i >= 0; i--) {
      const w = this.waiting[i]!;
      if (w.accountId === accountId && w.noteId === noteId) this.waiting.splice(i, 1);
    }
    const key = this.key(accountId, noteId);
    const note = this.notes.get(key);
    if (!note) return;
    this.notes.delete(key);
    note.doc.destroy();
  }

  /** Forgets every note of an account (its data is gone). */
  dropAccount(accountId: string): void {
    for (let i = this.waiting.length - 1; i >= 0; i--) if (this.waiting[i]!.accountId === accountId) this.waiting.splice(i, 1);
    const prefix = `${accountId}\u0000`;
    for (const [key, note] of this.notes) {
      if (key.startsWith(prefix)) {
        this.notes.delete(key);
        note.doc.destroy();
      }
    }
  }
}
