// The sync socket end to end with plain WebSocket clients.
import { afterEach, describe, expect, it, vi } from "vitest";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { randomBytes } from "node:crypto";
import Database from "better-sqlite3";
import WebSocket from "ws";
import * as Y from "yjs";
import * as encoding from "lib0/encoding";
import * as syncProtocol from "y-protocols/sync";
import { attachSync } from "./index.js";
import { issueAccessToken, verifyAccessToken } from "../auth/access-token.js";
import type { ServiceContext } from "../context.js";
import { createNoteReassembler, splitNoteMessage } from "@quillory/protocol";

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

async function start() {
  const secret = randomBytes(32);
  const server = http.createServer();
  const ctx = {
    db: new Database(":memory:"),
    verifyAccessToken: (t: string) => verifyAccessToken(secret, t),
  } as unknown as ServiceContext;
  const control = attachSync(server, ctx);
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const port = (server.address() as AddressInfo).port;
  cleanups.push(() => {
    control.close();
    server.close();
  });
  return {
    control,
    url: (account: string, device: string, token = issueAccessToken(secret, { accountId: account, deviceId: device })) =>
      `ws://127.0.0.1:${port}/sync?access_token=${encodeURIComponent(token)}`,
  };
}

interface Client {
  ws: WebSocket;
  messages: Record<string, unknown>[];
  notes: { noteId: string; payload: Uint8Array }[];
  send(value: unknown): void;
  next(type: string): Promise<Record<string, unknown>>;
}

async function connect(url: string): Promise<Client> {
  const ws = new WebSocket(url);
  const messages: Record<string, unknown>[] = [];
  const notes: Client["notes"] = [];
  const reassembler = createNoteReassembler();
  const waiting: { type: string; resolve: (m: Record<string, unknown>) => void }[] = [];
  let seen = 0;
  ws.on("message", (data, isBinary) => {
    if (isBinary) {
      const result = reassembler.push(new Uint8Array(data as Buffer));
      if (result.status === "message") notes.push({ noteId: result.noteId, payload: result.payload });
      return;
    }
    messages.push(JSON.parse(String(data)));
    for (const w of [...waiting]) {
      const index = messages.findIndex((m, i) => i >= seen && m.type === w.type);
      if (index >= 0) {
        waiting.splice(waiting.indexOf(w), 1);
        w.resolve(messages[index]);
      }
    }
  });
  await new Promise<void>((resolve, reject) => {
    ws.once("open", () => resolve());
    ws.once("error", reject);
  });
  cleanups.push(() => ws.terminate());
  return {
    ws,
    messages,
    notes,
    send: (value) => ws.send(JSON.stringify(value)),
    next(type) {
      const found = messages.find((m) => m.type === type);
      if (found) {
        messages.splice(messages.indexOf(found), 1);
        return Promise.resolve(found);
      }
      return new Promise((resolve) =>
        waiting.push({
          type,
          resolve: (m) => {
            messages.splice(messages.indexOf(m), 1);
            resolve(m);
          },
        }),
      );
    },
  };
}

const hlc = (n: number) => `018bcfe56800-${n.toString(16).padStart(4, "0")}-d1`;
const change = (id: string, column: string, value: unknown, n = 1) => ({
  id,
  table: "tasks",
  rowId: "t1",
  column,
  value,
  hlc: hlc(n),
  deviceId: "d1",
  actor: "u",
  batchId: "b",
});
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("sync socket", () => {
  it("refuses a connection without a valid token", async () => {
    const service = await start();
    const ws = new WebSocket(service.url("a", "d", "forged.token"));
    const status = await new Promise((resolve) => ws.on("unexpected-response", (_req, res) => resolve(res.statusCode)));
    expect(status).toBe(401);
  });

  it("welcomes, catches up, acks and relays to every other connection of the account", async () => {
    const service = await start();
    const first = await connect(service.url("acc", "d1"));
    first.send({ type: "hello", deviceId: "d1", lastSeq: 0, schemaVersion: 1 });
    const welcome = await first.next("welcome");
    expect(welcome).toMatchObject({ headSeq: 0, afterSeq: 0 });
    const sameDevice = await connect(service.url("acc", "d1"));
    sameDevice.send({ type: "hello", deviceId: "d1", lastSeq: 0, schemaVersion: 1 });
    await sameDevice.next("welcome");
    const otherAccount = await connect(service.url("other", "d9"));
    otherAccount.send({ type: "hello", deviceId: "d9", lastSeq: 0, schemaVersion: 1 });
    await otherAccount.next("welcome");

    first.send({ type: "push", changes: [change("c1", "created_at", 5), change("c2", "title", null, 2)] });
    expect(await first.next("reject")).toMatchObject({ batches: [{ changeIds: ["c2"] }], seq: 1 });
    expect(await first.next("ack")).toMatchObject({ changeIds: ["c1"], afterSeq: 0, seq: 1 });
    expect(await sameDevice.next("changes")).toMatchObject({ afterSeq: 0, seq: 1, changes: [{ id: "c1" }] });
    await sleep(50);
    expect(otherAccount.messages).toEqual([]);

    const late = await connect(service.url("acc", "d2"));
    late.send({ type: "hello", deviceId: "d2", lastSeq: 0, schemaVersion: 1 });
    expect(await late.next("welcome")).toMatchObject({ epoch: welcome.epoch, headSeq: 1 });
    expect(await late.next("changes")).toMatchObject({ afterSeq: 0, seq: 1, changes: [{ id: "c1", value: 5 }] });
  });

  it("tells a revoked device and refuses its older tokens", async () => {
    const service = await start();
    const url = service.url("acc", "d1");
    const device = await connect(url);
    const closed = new Promise((r) => device.ws.on("close", r));
    service.control.revokeDevice("acc", "d1");
    expect(await device.next("revoked")).toEqual({ type: "revoked" });
    await closed;
    const again = await connect(url);
    expect(await again.next("revoked")).toEqual({ type: "revoked" });
  });

  it("exchanges note documents and relays edits to other windows of the same device", async () => {
    const service = await start();
    const windows = [await connect(service.url("acc", "d1")), await connect(service.url("acc", "d1"))];
    const docs = [new Y.Doc(), new Y.Doc()];
    for (const w of windows) w.send({ type: "note-open", id: "n1" });
    // The service opens with its SyncStep1.
    await vi.waitFor(() => expect(windows[0].notes[0]?.payload[0]).toBe(0), { timeout: 10000 });
    await vi.waitFor(() => expect(windows[1].notes[0]?.payload[0]).toBe(0), { timeout: 10000 });
    const enc = encoding.createEncoder();
    docs[0].getText("t").insert(0, "x".repeat(70000));
    syncProtocol.writeUpdate(enc, Y.encodeStateAsUpdate(docs[0]));
    for (const frame of splitNoteMessage({ noteId: "n1", payload: encoding.toUint8Array(enc) })) windows[0].ws.send(frame);
    await vi.waitFor(() => expect(windows[1].notes.filter((n) => n.payload[0] === 2).length).toBe(1), { timeout: 10000 });
    const relayed = windows[1].notes.filter((n) => n.payload[0] === 2);
    const decoder = (await import("lib0/decoding")).createDecoder(relayed[0].payload);
    syncProtocol.readSyncMessage(decoder, encoding.createEncoder(), docs[1], null);
    expect(docs[1].getText("t").length).toBe(70000);
    expect(windows[0].notes.filter((n) => n.payload[0] === 2)).toEqual([]);
  });
});
