// Note documents on the service: one shared document per open note of an
// account, loaded from its update log, written back update by update, and
// exchanged with the y-protocols sync steps. Every update a connection sends
// is stored and relayed to every other connection that has the note open,
// other windows of the same device included.
import * as Y from "yjs";
import * as encoding from "lib0/encoding";
import * as decoding from "lib0/decoding";
import * as syncProtocol from "y-protocols/sync";
import { encodeSyncStep1, encodeUpdateMessage } from "@quillory/protocol";
import type { SyncStore } from "./store.js";

/** A note log this long is merged into one update when the note is loaded. */
export const noteCompactionThreshold = 200;

export interface NotePeer {
  accountId: string;
  sendNoteMessage(noteId: string, payload: Uint8Array): void;
}

interface OpenNote {
  doc: Y.Doc;
  peers: Set<NotePeer>;
}

export class NoteHub {
  private readonly notes = new Map<string, OpenNote>();

  constructor(private readonly store: SyncStore) {}

  private key(accountId: string, noteId: string) {
    return `${accountId}\u0000${noteId}`;
  }

  private load(accountId: string, noteId: string): OpenNote {
    const doc = new Y.Doc({ gc: true });
    const rows = this.store.noteUpdates(accountId, noteId);
    const updates: Uint8Array[] = [];
    for (const row of rows) {
      const data = new Uint8Array(row.data);
      try {
        Y.applyUpdate(doc, data);
        updates.push(data);
      } catch {
        // A stored update that does not apply is skipped; the rest still load.
      }
    }
    if (rows.length >= noteCompactionThreshold && updates.length > 1) {
      this.store.compactNote(accountId, noteId, rows[rows.length - 1].id, Y.encodeStateAsUpdate(doc));
    }
    const note: OpenNote = { doc, peers: new Set() };
    doc.on("update", (update: Uint8Array, origin: unknown) => {
      this.store.appendNoteUpdate(accountId, noteId, update);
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

  /** Forgets every note of an account (its data is gone). */
  dropAccount(accountId: string): void {
    const prefix = `${accountId}\u0000`;
    for (const [key, note] of this.notes) {
      if (key.startsWith(prefix)) {
        this.notes.delete(key);
        note.doc.destroy();
      }
    }
  }
}
