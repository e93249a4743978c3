// The sync socket at /sync. A device connects with an access token in the
// query, says hello with the last sequence number it applied, and gets a
// welcome (the account's epoch and newest number), the purges and changes it
// missed, and from then on every change other connections of the account push.
// Its own pushes are answered with an ack (and a reject for values the service
// refuses for good). Binary frames carry note documents.
import type http from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket, type RawData } from "ws";
import type { ServiceContext, SyncControl } from "../context.js";
import { ACCESS_TOKEN_TTL_MS } from "../auth/access-token.js";
import { SyncStore, isPushedChange, catchUpPageSize } from "./store.js";
import { NoteHub, type NotePeer } from "./notes.js";
import { createNoteReassembler, parseClientMessage, splitNoteMessage, type SyncChange } from "@quillory/protocol";

/** Rows in the trash for longer than this are purged from every device. */
export const trashRetentionMs = 30 * 24 * 60 * 60 * 1000;
const heartbeatMs = 30_000;
const purgeSweepMs = 6 * 60 * 60 * 1000;

export interface SyncOptions {
  now?: () => number;
}

class Connection implements NotePeer {
  welcomed = false;
  alive = true;
  readonly openNotes = new Set<string>();
  readonly reassembler = createNoteReassembler();

  constructor(
    readonly ws: WebSocket,
    readonly accountId: string,
    readonly deviceId: string,
  ) {}

  send(message: unknown): void {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(JSON.stringify(message));
  }

  sendNoteMessage(noteId: string, payload: Uint8Array): void {
    if (this.ws.readyState !== this.ws.OPEN) return;
    for (const frame of splitNoteMessage({ noteId, payload })) this.ws.send(frame, { binary: true });
  }
}

export function attachSync(
  server: http.Server,
  ctx: ServiceContext,
  options: SyncOptions = {},
): SyncControl & { close(): void } {
  const now = options.now ?? Date.now;
  const store = new SyncStore(ctx.db);
  const notes = new NoteHub(store);
  const byAccount = new Map<string, Set<Connection>>();
  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });

  const connectionsOf = (accountId: string) => byAccount.get(accountId) ?? new Set<Connection>();

  function refuseUpgrade(socket: Duplex, status: string) {
    socket.write(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    socket.destroy();
  }

  server.on("upgrade", (req: http.IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    if (url.pathname !== "/sync") return;
    const token = url.searchParams.get("access_token") ?? "";
    const claims = token ? ctx.verifyAccessToken(token) : null;
    if (!claims) return refuseUpgrade(socket, "401 Unauthorized");
    wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Connection(ws, claims.accountId, claims.deviceId);
      if (store.isRevoked(claims.accountId, claims.deviceId, claims.expiresAt - ACCESS_TOKEN_TTL_MS)) {
        conn.send({ type: "revoked" });
        ws.close(4003, "revoked");
        return;
      }
      accept(conn);
    });
  });

  function accept(conn: Connection) {
    let set = byAccount.get(conn.accountId);
    if (!set) byAccount.set(conn.accountId, (set = new Set()));
    set.add(conn);
    conn.ws.on("pong", () => (conn.alive = true));
    conn.ws.on("message", (data: RawData, isBinary: boolean) => {
      try {
        if (isBinary) onFrame(conn, toBytes(data));
        else onText(conn, data.toString());
      } catch (error) {
        // A fault of ours must not take the service down; the device reconnects.
        console.error("sync: message failed", error);
        conn.ws.close(1011, "internal error");
      }
    });
    conn.ws.on("close", () => forget(conn));
    conn.ws.on("error", () => conn.ws.terminate());
  }

  function forget(conn: Connection) {
    const set = byAccount.get(conn.accountId);
    set?.delete(conn);
    if (set && set.size === 0) byAccount.delete(conn.accountId);
    for (const noteId of conn.openNotes) notes.close(conn, noteId);
    conn.openNotes.clear();
  }

  function onText(conn: Connection, text: string) {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      conn.ws.close(1007, "not JSON");
      return;
    }
    const message = parseClientMessage(value);
    if (!message) return;
    switch (message.type) {
      case "hello":
        return hello(conn, message.lastSeq);
      case "push":
        return push(conn, message.changes);
      case "note-open":
        if (!conn.openNotes.has(message.id)) {
          conn.openNotes.add(message.id);
          notes.open(conn, message.id);
        }
        return;
      case "note-close":
        if (conn.openNotes.delete(message.id)) notes.close(conn, message.id);
        return;
    }
  }

  function onFrame(conn: Connection, bytes: Uint8Array) {
    const result = conn.reassembler.push(bytes);
    if (result.status !== "message") return;
    notes.receive(conn, result.noteId, result.payload);
  }

  function hello(conn: Connection, lastSeq: number) {
    const { epoch, headSeq } = store.head(conn.accountId);
    conn.send({ type: "welcome", epoch, headSeq, afterSeq: lastSeq });
    // A device ahead of the history starts over; it will say hello again.
    if (lastSeq > headSeq) return;
    conn.welcomed = true;
    const purged = store.purgedAfter(conn.accountId, lastSeq);
    if (purged.length > 0) conn.send({ type: "purge", rows: purged });
    let afterSeq = lastSeq;
    while (afterSeq < headSeq) {
      const page = store.changesAfter(conn.accountId, afterSeq, catchUpPageSize);
      const seq = page.length === catchUpPageSize ? page[page.length - 1].seq : headSeq;
      conn.send({ type: "changes", afterSeq, seq, changes: page.map((p) => p.change) });
      afterSeq = seq;
    }
  }

  function push(conn: Connection, pushed: unknown[]) {
    const changes: SyncChange[] = [];
    for (const value of pushed) if (isPushedChange(value)) changes.push(value);
    const outcome = store.push(conn.accountId, conn.deviceId, changes, now());
    if (outcome.rejected.length > 0) {
      conn.send({ type: "reject", batches: outcome.rejected, current: outcome.current, seq: outcome.seq });
    }
    conn.send({
      type: "ack",
      changeIds: outcome.acceptedIds,
      adjusted: outcome.adjusted,
      afterSeq: outcome.afterSeq,
      seq: outcome.seq,
    });
    if (outcome.logged.length > 0) {
      const relay = { type: "changes", afterSeq: outcome.afterSeq, seq: outcome.seq, changes: outcome.logged };
      for (const other of connectionsOf(conn.accountId)) if (other !== conn && other.welcomed) other.send(relay);
    }
  }

  function purgeRows(accountId: string, rows: { table: string; id: string }[]) {
    const purged = store.purge(accountId, rows);
    if (purged.length === 0) return;
    // Connected devices hear of it at once; the rest on their next hello.
    for (const conn of connectionsOf(accountId)) conn.send({ type: "purge", rows: purged });
  }

  function sweepTrash() {
    const cutoff = now() - trashRetentionMs;
    for (const accountId of store.accountIds()) {
      const rows = store.deletedBefore(accountId, cutoff);
      if (rows.length > 0) purgeRows(accountId, rows);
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
  function close() {
    clearInterval(heartbeat);
    clearInterval(sweeper);
    for (const set of byAccount.values()) for (const conn of set) conn.ws.terminate();
    byAccount.clear();
    wss.close();
  }
  server.on("close", close);

  return {
    close,
    revokeDevice(accountId: string, deviceId: string) {
      store.revokeDevice(accountId, deviceId, now());
      for (const conn of connectionsOf(accountId)) {
        if (conn.deviceId !== deviceId) continue;
        conn.send({ type: "revoked" });
        conn.ws.close(4003, "revoked");
      }
    },
    deleteAccountData(accountId: string) {
      for (const conn of connectionsOf(accountId)) conn.ws.close(4004, "account deleted");
      byAccount.delete(accountId);
      notes.dropAccount(accountId);
      store.deleteAccount(accountId);
    },
  };
}

export { SyncStore } from "./store.js";

function toBytes(data: RawData): Uint8Array {
  if (Array.isArray(data)) return new Uint8Array(Buffer.concat(data));
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}
