// The sync socket at /sync. A device connects with an access token in the
// query, says hello with the last sequence number it applied, and gets a
// welcome (the account's epoch and newest number), the purges and changes it
// missed, and from then on every change other connections of the account push.
// Its own pushes are answered with an ack and, for changes the service refuses
// for good, a reject: every change id of a push comes back in one of the two.
// Binary frames carry note documents.
//
// One connection's messages are handled one at a time, in order. A catch-up
// sends a page, waits until the socket has taken it, and reads the next page
// on a later turn of the event loop, so a long history (or a client that does
// not read) holds only its own connection; relays reach a connection only
// once its catch-up has come up to the account's newest change. A file locked
// by another process makes a push wait on a timer (see database.ts), never the
// event loop. The bounds of limits.ts close a connection that passes them.
//
// A connection lives as long as its access token: at its expiry the socket is
// closed with `closeCodes.tokenExpired`, and the device connects again with a
// fresh token.
import type http from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket, type RawData } from 'ws';
import {
  createNoteReassembler,
  decodeNoteFrame,
  frameWhole,
  parseClientMessage,
  splitNoteMessage,
  type ClientMessage,
} from '@quillory/protocol';
import type { ServiceContext, SyncControl } from '../context.js';
import { ACCESS_TOKEN_TTL_MS, type AccessClaims } from '../auth/access-token.js';
import { namesThisService } from '../http/hosts.js';
import { DatabaseBusyError, isBusy, whenUnlocked } from '../database.js';
import { SyncStore } from './store.js';
import { NoteHub, type NotePeer } from './notes.js';
import { closeCodes, maxBufferedBytes, maxMessageBytes, maxOpenNotes, maxPartialNoteBytes, maxPendingMessages } from './limits.js';

/** Rows in the trash for longer than this are purged from every device. */
const trashRetentionMs = 30 * 24 * 60 * 60 * 1000;
const heartbeatMs = 30_000;
const purgeSweepMs = 6 * 60 * 60 * 1000;
/** setTimeout's longest delay; a later expiry is checked again when it fires. */
const longestTimerMs = 2 ** 31 - 1;

interface SyncOptions {
  now?: () => number;
}

/** A bound of limits.ts was passed: the connection closes with this code and reason. */
class LimitPassed extends Error {
  constructor(
    readonly code: number,
    readonly reason: string,
  ) {
    super(reason);
  }
}

class Connection implements NotePeer {
  /** Its catch-up reached the account's newest change: relays go straight out. */
  live = false;
  alive = true;
  closed = false;
  readonly openNotes = new Set<string>();
  readonly reassembler = createNoteReassembler();
  /** Bytes of unfinished chunked messages per note. */
  readonly partial = new Map<string, number>();
  partialBytes = 0;
  /** Messages received and not yet handled, and the chain that handles them in order. */
  pending = 0;
  chain: Promise<void> = Promise.resolve();
  expiryTimer: NodeJS.Timeout | undefined;
  private readonly closing: Promise<void>;

  constructor(
    readonly ws: WebSocket,
    readonly accountId: string,
    readonly deviceId: string,
    readonly expiresAt: number,
  ) {
    this.closing = new Promise((resolve) => ws.once('close', () => resolve()));
  }

  get isOpen(): boolean {
    return this.ws.readyState === this.ws.OPEN;
  }

  /** Queues `data`; a client that leaves too much unread is cut off instead. */
  private write(data: string | Uint8Array, binary: boolean, done?: (err?: Error) => void): boolean {
    if (!this.isOpen) return false;
    if (this.ws.bufferedAmount > maxBufferedBytes) {
      this.closed = true;
      this.live = false;
      this.ws.terminate();
      return false;
    }
    this.ws.send(data, { binary }, done);
    return true;
  }

  send(message: unknown): void {
    this.sendText(JSON.stringify(message));
  }

  sendText(text: string): void {
    this.write(text, false);
  }

  /** Sends and resolves once the socket has taken the message (or the connection ended). */
  sendAndDrain(message: unknown): Promise<void> {
    return Promise.race([
      this.closing,
      new Promise<void>((resolve) => {
        if (!this.write(JSON.stringify(message), false, () => resolve())) resolve();
      }),
    ]);
  }

  sendNoteMessage(noteId: string, payload: Uint8Array): void {
    for (const frame of splitNoteMessage({ noteId, payload })) if (!this.write(frame, true)) return;
  }

  /** Closes the socket; messages still queued are not handled. */
  close(code: number, reason: string): void {
    this.closed = true;
    this.live = false;
    if (this.ws.readyState === this.ws.CONNECTING || this.isOpen) this.ws.close(code, reason);
  }
}

export function attachSync(server: http.Server, ctx: ServiceContext, options: SyncOptions = {}): SyncControl & { close(): void } {
  const now = options.now ?? Date.now;
  const store = new SyncStore(ctx.db);
  const notes = new NoteHub(store);
  const byAccount = new Map<string, Set<Connection>>();
  const wss = new WebSocketServer({ noServer: true, maxPayload: maxMessageBytes });

  const connectionsOf = (accountId: string) => byAccount.get(accountId) ?? new Set<Connection>();

  /** Answers an upgrade that will not become a socket, and closes it once the answer is out. */
  function refuseUpgrade(socket: Duplex, status: string) {
    if (socket.destroyed) return;
    socket.once('finish', () => socket.destroy());
    socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  }

  // Every upgrade request of the server arrives here, whatever its path: each
  // one is answered and closed unless it becomes a sync socket.
  server.on('upgrade', (req: http.IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on('error', () => socket.destroy());
    if (!namesThisService(req, ctx.names)) return refuseUpgrade(socket, '421 Misdirected Request');
    let claims: AccessClaims | null;
    try {
      const url = new URL(req.url ?? '/', 'http://localhost');
      if (url.pathname !== '/sync') return refuseUpgrade(socket, '404 Not Found');
      const token = url.searchParams.get('access_token') ?? '';
      claims = token ? ctx.verifyAccessToken(token) : null;
    } catch (error) {
      if (error instanceof TypeError) return refuseUpgrade(socket, '400 Bad Request');
      console.error('sync: upgrade failed', error);
      return refuseUpgrade(socket, '500 Internal Server Error');
    }
    if (!claims) return refuseUpgrade(socket, '401 Unauthorized');
    const granted = claims;
    wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Connection(ws, granted.accountId, granted.deviceId, granted.expiresAt);
      if (store.isRevoked(granted.accountId, granted.deviceId, granted.expiresAt - ACCESS_TOKEN_TTL_MS)) {
        conn.send({ type: 'revoked' });
        ws.close(closeCodes.revoked, 'revoked');
        return;
      }
      accept(conn);
    });
  });

  function accept(conn: Connection) {
    let set = byAccount.get(conn.accountId);
    if (!set) byAccount.set(conn.accountId, (set = new Set()));
    set.add(conn);
    watchExpiry(conn);
    conn.ws.on('pong', () => (conn.alive = true));
    conn.ws.on('message', (data: RawData, isBinary: boolean) => {
      // Back-pressure on what the client sends: past the bound the socket
      // stops reading until the handled messages catch up.
      conn.pending += 1;
      if (conn.pending >= maxPendingMessages && !conn.ws.isPaused) conn.ws.pause();
      conn.chain = conn.chain
        .then(() => (conn.closed ? undefined : handle(conn, data, isBinary)))
        .catch((error: unknown) => fail(conn, error))
        .finally(() => {
          conn.pending -= 1;
          if (conn.ws.isPaused && conn.pending < maxPendingMessages / 2) conn.ws.resume();
        });
    });
    conn.ws.on('close', () => forget(conn));
    conn.ws.on('error', () => conn.ws.terminate());
  }

  function watchExpiry(conn: Connection) {
    const left = conn.expiresAt - Date.now();
    if (left <= 0) {
      conn.close(closeCodes.tokenExpired, 'access token expired');
      return;
    }
    conn.expiryTimer = setTimeout(() => watchExpiry(conn), Math.min(left, longestTimerMs));
    conn.expiryTimer.unref();
  }

  function fail(conn: Connection, error: unknown) {
    if (error instanceof LimitPassed) return conn.close(error.code, error.reason);
    if (error instanceof DatabaseBusyError || isBusy(error)) return conn.close(closeCodes.busy, 'database busy');
    // A fault of ours must not take the service down; the device reconnects.
    console.error('sync: message failed', error);
    conn.close(1011, 'internal error');
  }

  function forget(conn: Connection) {
    conn.closed = true;
    conn.live = false;
    clearTimeout(conn.expiryTimer);
    const set = byAccount.get(conn.accountId);
    set?.delete(conn);
    if (set && set.size === 0) byAccount.delete(conn.accountId);
    for (const noteId of conn.openNotes) notes.close(conn, noteId);
    conn.openNotes.clear();
    conn.reassembler.reset();
    conn.partial.clear();
  }

  async function handle(conn: Connection, data: RawData, isBinary: boolean): Promise<void> {
    if (Date.now() >= conn.expiresAt) throw new LimitPassed(closeCodes.tokenExpired, 'access token expired');
    if (isBinary) return onFrame(conn, toBytes(data));
    let value: unknown;
    try {
      value = JSON.parse(data.toString());
    } catch {
      conn.close(1007, 'not JSON');
      return;
    }
    const message = parseClientMessage(value);
    if (message) await onMessage(conn, message);
  }

  async function onMessage(conn: Connection, message: ClientMessage) {
    switch (message.type) {
      case 'hello':
        return catchUp(conn, message.lastSeq);
      case 'push':
        return push(conn, message.changes);
      case 'note-open':
        if (conn.openNotes.has(message.id)) return;
        // A purged note has no document any more: nothing is served for it,
        // and its frames are dropped as those of a note not open.
        if (store.isPurged(conn.accountId, 'notes', message.id)) return;
        if (conn.openNotes.size >= maxOpenNotes) throw new LimitPassed(closeCodes.limit, 'too many open notes');
        conn.openNotes.add(message.id);
        notes.open(conn, message.id);
        return;
      case 'note-close':
        if (conn.openNotes.delete(message.id)) notes.close(conn, message.id);
        return;
    }
  }

  function onFrame(conn: Connection, bytes: Uint8Array) {
    const frame = decodeNoteFrame(bytes);
    // Frames of notes this connection has not opened would only be dropped
    // once whole: they are dropped now, before they take any memory.
    if (!frame || !conn.openNotes.has(frame.noteId)) return;
    const before = conn.partial.get(frame.noteId) ?? 0;
    const result = conn.reassembler.push(bytes);
    const after = frame.kind === frameWhole || result.status !== 'partial' ? 0 : before + frame.payload.length;
    if (after === 0) conn.partial.delete(frame.noteId);
    else conn.partial.set(frame.noteId, after);
    conn.partialBytes += after - before;
    if (conn.partialBytes > maxPartialNoteBytes) throw new LimitPassed(closeCodes.limit, 'unfinished note messages too large');
    if (result.status === 'message') notes.receive(conn, result.noteId, result.payload);
  }

  /**
   * Welcome, purges, then the changes after `lastSeq` page by page, each page
   * sent only once the socket has taken the one before. Changes pushed
   * meanwhile by other connections are in the log and come with later pages;
   * the connection goes live in the same turn in which its catch-up reached
   * the newest change, so no relay is missed and none arrives early.
   */
  async function catchUp(conn: Connection, lastSeq: number) {
    conn.live = false;
    const { epoch, headSeq } = await whenUnlocked(() => store.head(conn.accountId));
    // The mark of the device's number: a device that holds another one knew
    // a history this file no longer has (it was restored from a copy).
    conn.send({ type: 'welcome', epoch, headSeq, afterSeq: lastSeq, afterMark: store.markAt(conn.accountId, lastSeq) });
    // A device ahead of the history starts over; it will say hello again.
    if (lastSeq > headSeq) return;
    const purged = store.purgedAfter(conn.accountId, lastSeq);
    if (purged.length > 0) conn.send({ type: 'purge', rows: purged });
    let afterSeq = lastSeq;
    while (!conn.closed && afterSeq < store.headSeq(conn.accountId)) {
      const page = store.catchUpPage(conn.accountId, afterSeq);
      await conn.sendAndDrain({ type: 'changes', afterSeq, seq: page.seq, seqMark: page.seqMark, changes: page.changes });
      afterSeq = page.seq;
      // A socket that takes pages at once answers on the same turn: the next
      // page waits for the event loop's next round, where everyone else's
      // messages are read.
      await new Promise((resolve) => setImmediate(resolve));
    }
    if (!conn.closed) conn.live = true;
  }

  async function push(conn: Connection, pushed: unknown[]) {
    const outcome = await whenUnlocked(() => store.push(conn.accountId, conn.deviceId, pushed, now()));
    if (outcome.rejected.length > 0) {
      conn.send({ type: 'reject', batches: outcome.rejected, current: outcome.current, seq: outcome.seq, seqMark: outcome.seqMark });
    }
    conn.send({
      type: 'ack',
      changeIds: outcome.acceptedIds,
      adjusted: outcome.adjusted,
      afterSeq: outcome.afterSeq,
      seq: outcome.seq,
      seqMark: outcome.seqMark,
    });
    if (outcome.logged.length > 0) {
      const relay = JSON.stringify({
        type: 'changes',
        afterSeq: outcome.afterSeq,
        seq: outcome.seq,
        seqMark: outcome.seqMark,
        changes: outcome.logged,
      });
      for (const other of connectionsOf(conn.accountId)) if (other !== conn && other.live) other.sendText(relay);
    }
  }

  function purgeRows(accountId: string, rows: { table: string; id: string }[]) {
    const purged = store.purge(accountId, rows);
    if (purged.length === 0) return;
    for (const row of purged) {
      if (row.table !== 'notes') continue;
      for (const conn of connectionsOf(accountId)) {
        conn.openNotes.delete(row.id);
        conn.partialBytes -= conn.partial.get(row.id) ?? 0;
        conn.partial.delete(row.id);
      }
      notes.forget(accountId, row.id);
    }
    // Connected devices hear of it at once; the rest on their next hello.
    for (const conn of connectionsOf(accountId)) conn.send({ type: 'purge', rows: purged });
  }

  function sweepTrash() {
    const cutoff = now() - trashRetentionMs;
    try {
      for (const accountId of store.accountIds()) {
        const rows = store.deletedBefore(accountId, cutoff);
        if (rows.length > 0) purgeRows(accountId, rows);
      }
    } catch (error) {
      // Another process holds the file: the next sweep purges them.
      if (!isBusy(error)) throw error;
    }
  }

  const heartbeat = setInterval(() => {
    for (const set of byAccount.values()) {
      for (const conn of set) {
        if (!conn.alive) {
          conn.ws.terminate();
          continue;
        }
        conn.alive = false;
        conn.ws.ping();
      }
    }
  }, heartbeatMs);
  heartbeat.unref();
  const sweeper = setInterval(sweepTrash, purgeSweepMs);
  sweeper.unref();
  sweepTrash();
  // Upgraded sockets keep an http server from closing: whoever closes the
  // server calls `close` first (the process's own exit needs nothing).
  let closed = false;
  function close() {
    if (closed) return;
    closed = true;
    clearInterval(heartbeat);
    clearInterval(sweeper);
    for (const set of byAccount.values()) for (const conn of set) conn.ws.terminate();
    byAccount.clear();
    notes.stop();
    wss.close();
  }
  server.on('close', close);

  return {
    close,
    revokeDevice(accountId: string, deviceId: string) {
      store.revokeDevice(accountId, deviceId, now());
      for (const conn of connectionsOf(accountId)) {
        if (conn.deviceId !== deviceId) continue;
        conn.send({ type: 'revoked' });
        conn.close(closeCodes.revoked, 'revoked');
      }
    },
    deleteAccountData(accountId: string) {
      for (const conn of connectionsOf(accountId)) conn.close(closeCodes.accountDeleted, 'account deleted');
      byAccount.delete(accountId);
      notes.dropAccount(accountId);
      store.deleteAccount(accountId);
    },
  };
}

export { SyncStore } from './store.js';

function toBytes(data: RawData): Uint8Array {
  if (Array.isArray(data)) return new Uint8Array(Buffer.concat(data));
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}
