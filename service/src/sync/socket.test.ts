// The sync socket end to end with plain WebSocket clients.
import { afterEach, describe, expect, it } from 'vitest';
import http from 'node:http';
import type net from 'node:net';
import type { AddressInfo } from 'node:net';
import { randomBytes } from 'node:crypto';
import Database from 'better-sqlite3';
import WebSocket from 'ws';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import * as syncProtocol from 'y-protocols/sync';
import { waitFor } from '../testing/harness.js';
import { attachSync } from './index.js';
import { issueAccessToken, verifyAccessToken } from '../auth/access-token.js';
import type { ServiceContext } from '../context.js';
import { ownNames } from '../http/hosts.js';
import { createNoteReassembler, encodeNoteFrame, frameChunk, noteChunkBytes, splitNoteMessage } from '@quillory/protocol';
import { catchUpPageBytes, closeCodes, maxOpenNotes, maxPartialNoteBytes, maxTextValueLength } from './limits.js';
import { SyncStore } from './store.js';

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

async function start(options: { prepare?: (db: Database.Database) => void } = {}) {
  const secret = randomBytes(32);
  const server = http.createServer();
  const db = new Database(':memory:');
  options.prepare?.(db);
  const ctx = {
    db,
    verifyAccessToken: (t: string) => verifyAccessToken(secret, t),
  } as unknown as ServiceContext;
  // The service's end of every socket, to see what it holds for a client.
  const serverSockets: net.Socket[] = [];
  server.on('upgrade', (_req, socket: net.Socket) => serverSockets.push(socket));
  const control = attachSync(server, ctx);
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as AddressInfo).port;
  ctx.names = ownNames('127.0.0.1', port, '');
  cleanups.push(() => {
    control.close();
    server.close();
  });
  return {
    control,
    db,
    serverSockets,
    token: (account: string, device: string, ttlMs?: number) =>
      issueAccessToken(secret, { accountId: account, deviceId: device }, Date.now(), ttlMs),
    url: (account: string, device: string, token = issueAccessToken(secret, { accountId: account, deviceId: device })) =>
      `ws://127.0.0.1:${port}/sync?access_token=${encodeURIComponent(token)}`,
  };
}

interface Client {
  ws: WebSocket;
  closed: Promise<{ code: number; reason: string }>;
  messages: Record<string, unknown>[];
  notes: { noteId: string; payload: Uint8Array }[];
  send(value: unknown): void;
  next(type: string): Promise<Record<string, unknown>>;
}

async function connect(url: string): Promise<Client> {
  const ws = new WebSocket(url);
  const messages: Record<string, unknown>[] = [];
  const notes: Client['notes'] = [];
  const reassembler = createNoteReassembler();
  const waiting: { type: string; resolve: (m: Record<string, unknown>) => void }[] = [];
  const seen = 0;
  ws.on('message', (data, isBinary) => {
    if (isBinary) {
      const result = reassembler.push(new Uint8Array(data as Buffer));
      if (result.status === 'message') notes.push({ noteId: result.noteId, payload: result.payload });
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
    ws.once('open', () => resolve());
    ws.once('error', reject);
  });
  cleanups.push(() => ws.terminate());
  const closed = new Promise<{ code: number; reason: string }>((resolve) =>
    ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })),
  );
  return {
    ws,
    closed,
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

const hlc = (n: number) => `018bcfe56800-${n.toString(16).padStart(4, '0')}-d1`;
const change = (id: string, column: string, value: unknown, n = 1) => ({
  id,
  table: 'tasks',
  rowId: 't1',
  column,
  value,
  hlc: hlc(n),
  deviceId: 'd1',
  actor: 'u',
  batchId: 'b',
});

/**
 * A round trip on one connection: an empty push is always acked. The service
 * writes to a socket in order, so whatever it sent this client before it read
 * the push has arrived once the ack is here.
 */
async function roundTrip(client: Client) {
  client.send({ type: 'push', changes: [] });
  await client.next('ack');
}

describe('sync socket', () => {
  it('refuses a connection without a valid token', async () => {
    const service = await start();
    const ws = new WebSocket(service.url('a', 'd', 'forged.token'));
    const status = await new Promise((resolve) => ws.on('unexpected-response', (_req, res) => resolve(res.statusCode)));
    expect(status).toBe(401);
  });

  it('welcomes, catches up, acks and relays to every other connection of the account', async () => {
    const service = await start();
    const first = await connect(service.url('acc', 'd1'));
    first.send({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    const welcome = await first.next('welcome');
    expect(welcome).toMatchObject({ headSeq: 0, afterSeq: 0 });
    const sameDevice = await connect(service.url('acc', 'd1'));
    sameDevice.send({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    await sameDevice.next('welcome');
    const otherAccount = await connect(service.url('other', 'd9'));
    otherAccount.send({ type: 'hello', deviceId: 'd9', lastSeq: 0, schemaVersion: 1 });
    await otherAccount.next('welcome');

    first.send({ type: 'push', changes: [change('c1', 'created_at', 5), change('c2', 'title', null, 2)] });
    expect(await first.next('reject')).toMatchObject({ batches: [{ changeIds: ['c2'] }], seq: 1 });
    expect(await first.next('ack')).toMatchObject({ changeIds: ['c1'], afterSeq: 0, seq: 1 });
    expect(await sameDevice.next('changes')).toMatchObject({ afterSeq: 0, seq: 1, changes: [{ id: 'c1' }] });
    // The relay went out while the push was handled: anything meant for the
    // other account would come before the answer to its own round trip.
    await roundTrip(otherAccount);
    expect(otherAccount.messages).toEqual([]);

    const late = await connect(service.url('acc', 'd2'));
    late.send({ type: 'hello', deviceId: 'd2', lastSeq: 0, schemaVersion: 1 });
    expect(await late.next('welcome')).toMatchObject({ epoch: welcome.epoch, headSeq: 1 });
    expect(await late.next('changes')).toMatchObject({ afterSeq: 0, seq: 1, changes: [{ id: 'c1', value: 5 }] });
  });

  it('tells a revoked device and refuses its older tokens', async () => {
    const service = await start();
    const url = service.url('acc', 'd1');
    const device = await connect(url);
    const closed = new Promise((r) => device.ws.on('close', r));
    service.control.revokeDevice('acc', 'd1');
    expect(await device.next('revoked')).toEqual({ type: 'revoked' });
    await closed;
    const again = await connect(url);
    expect(await again.next('revoked')).toEqual({ type: 'revoked' });
  });

  it('exchanges note documents and relays edits to other windows of the same device', async () => {
    const service = await start();
    const windows = [await connect(service.url('acc', 'd1')), await connect(service.url('acc', 'd1'))];
    const docs = [new Y.Doc(), new Y.Doc()];
    for (const w of windows) w.send({ type: 'note-open', id: 'n1' });
    // The service opens with its SyncStep1.
    await waitFor(() => windows.every((w) => w.notes.length > 0));
    expect(windows[0].notes[0].payload[0]).toBe(0);
    const enc = encoding.createEncoder();
    docs[0].getText('t').insert(0, 'x'.repeat(70000));
    syncProtocol.writeUpdate(enc, Y.encodeStateAsUpdate(docs[0]));
    for (const frame of splitNoteMessage({ noteId: 'n1', payload: encoding.toUint8Array(enc) })) windows[0].ws.send(frame);
    const updates = (w: Client) => w.notes.filter((n) => n.noteId === 'n1' && n.payload[0] === 2);
    await waitFor(() => updates(windows[1]).length > 0);
    const relayed = updates(windows[1]);
    expect(relayed.length).toBe(1);
    const decoder = (await import('lib0/decoding')).createDecoder(relayed[0].payload);
    syncProtocol.readSyncMessage(decoder, encoding.createEncoder(), docs[1], null);
    expect(docs[1].getText('t').length).toBe(70000);
    // The sender gets no echo: its own next note frame (the first of another
    // note) arrives with nothing of n1 before it.
    windows[0].send({ type: 'note-open', id: 'barrier' });
    await waitFor(() => windows[0].notes.some((n) => n.noteId === 'barrier'));
    expect(updates(windows[0])).toEqual([]);
  });

  it('serves nothing of a purged note and stores nothing sent for it', async () => {
    const day = 24 * 3600_000;
    const update = (text: string) => {
      const doc = new Y.Doc();
      doc.getText('t').insert(0, text);
      const enc = encoding.createEncoder();
      syncProtocol.writeUpdate(enc, Y.encodeStateAsUpdate(doc));
      return encoding.toUint8Array(enc);
    };
    // A note in the trash for 31 days, with a body: the sweep at start purges it.
    const service = await start({
      prepare: (db) => {
        const store = new SyncStore(db);
        const trashed = ['created_at', 'deleted_at'].map((column, n) => ({
          ...change(`c${n}`, column, Date.now() - 31 * day, n + 1),
          table: 'notes',
          rowId: 'n1',
        }));
        store.push('acc', 'd1', trashed, Date.now() - 31 * day);
        store.appendNoteUpdate('acc', 'n1', update('old body'));
      },
    });
    const stored = () => (service.db.prepare("SELECT count(*) AS n FROM sync_note_updates WHERE note_id = 'n1'").get() as { n: number }).n;
    expect(stored()).toBe(0);
    const client = await connect(service.url('acc', 'd1'));
    client.send({ type: 'note-open', id: 'n1' });
    for (const frame of splitNoteMessage({ noteId: 'n1', payload: update('pushed again') })) client.ws.send(frame);
    // Messages are handled in order: once the next note is served, n1 had its turn.
    client.send({ type: 'note-open', id: 'n2' });
    await waitFor(() => client.notes.some((n) => n.noteId === 'n2'));
    expect(client.notes.filter((n) => n.noteId === 'n1')).toEqual([]);
    expect(stored()).toBe(0);
  });
});

describe('what one connection may hold', () => {
  it('closes a connection that opens too many notes', async () => {
    const service = await start();
    const client = await connect(service.url('acc', 'd1'));
    for (let i = 0; i <= maxOpenNotes; i++) client.send({ type: 'note-open', id: `n${i}` });
    expect(await client.closed).toEqual({ code: closeCodes.limit, reason: 'too many open notes' });
  });

  it('closes a connection whose unfinished note messages pass the bound over all its notes, each below its own', async () => {
    const service = await start();
    const client = await connect(service.url('acc', 'd1'));
    const chunk = new Uint8Array(noteChunkBytes);
    const perNote = Math.ceil(maxPartialNoteBytes / 2 / noteChunkBytes) + 1;
    for (const id of ['n1', 'n2']) {
      client.send({ type: 'note-open', id });
      for (let i = 0; i < perNote; i++) client.ws.send(encodeNoteFrame({ kind: frameChunk, noteId: id, payload: chunk }));
    }
    client.send({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    const first = await Promise.race([client.closed, client.next('welcome')]);
    expect(first).toEqual({ code: closeCodes.limit, reason: 'unfinished note messages too large' });
  });

  it('closes the socket when its access token expires, with the code on which the device renews it', async () => {
    const service = await start();
    const client = await connect(service.url('acc', 'd1', service.token('acc', 'd1', 500)));
    client.send({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    await client.next('welcome');
    expect(await client.closed).toEqual({ code: closeCodes.tokenExpired, reason: 'access token expired' });
  });

  it('sends a long catch-up as the client reads it, answers everyone else meanwhile, and relays after it in order', async () => {
    const service = await start();
    // About 12 MB of history, more than the sockets between the two ends
    // buffer for a client that does not read.
    const store = new SyncStore(service.db);
    const long = 'x'.repeat(1200);
    let n = 0;
    for (let page = 0; page < 10; page++) {
      const changes = Array.from({ length: 1000 }, () => ({ ...change(`c${++n}`, 'title', long), rowId: `t${n}` }));
      store.push('big', 'd0', changes, Date.now());
    }
    const other = await connect(service.url('small', 'd9'));

    const reader = await connect(service.url('big', 'd1'));
    reader.ws.pause();
    reader.send({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    const socket = service.serverSockets.at(-1)!;
    await waitFor(() => socket.writableLength > 0);
    // The reader is stuck; another account and another device of its own are answered.
    other.send({ type: 'hello', deviceId: 'd9', lastSeq: 0, schemaVersion: 1 });
    expect(await other.next('welcome')).toMatchObject({ headSeq: 0 });
    const writer = await connect(service.url('big', 'd2'));
    writer.send({ type: 'hello', deviceId: 'd2', lastSeq: n, schemaVersion: 1 });
    await writer.next('welcome');
    writer.send({ type: 'push', changes: [{ ...change('late', 'title', 'late', 2), rowId: 't1' }] });
    expect(await writer.next('ack')).toMatchObject({ changeIds: ['late'], afterSeq: n, seq: n + 1 });
    // What waits for the reader is one page, not the history.
    expect(socket.writableLength).toBeLessThan(2 * catchUpPageBytes);

    reader.ws.resume();
    let seq = 0;
    const received: string[] = [];
    while (seq < n + 1) {
      const page = await reader.next('changes');
      expect(page.afterSeq).toBe(seq);
      seq = page.seq as number;
      received.push(...(page.changes as { id: string }[]).map((c) => c.id));
    }
    expect(seq).toBe(n + 1);
    // Every change once, in order; t1's new value (pushed while the reader waited) last.
    expect(received).toEqual([...Array.from({ length: n }, (_, i) => `c${i + 1}`), 'late']);
  });
});

describe('a client that does not read', () => {
  it('is cut off once too much waits for it, and the others go on', async () => {
    const service = await start();
    const idle = await connect(service.url('acc', 'idle'));
    idle.send({ type: 'hello', deviceId: 'idle', lastSeq: 0, schemaVersion: 1 });
    await idle.next('welcome');
    idle.ws.pause();
    const idleEnd = service.serverSockets.at(-1)!;
    const writer = await connect(service.url('acc', 'writer'));
    writer.send({ type: 'hello', deviceId: 'writer', lastSeq: 0, schemaVersion: 1 });
    await writer.next('welcome');
    // Pushes of big values, each relayed to the idle client, until the service gives up on it.
    const big = 'v'.repeat(maxTextValueLength);
    for (let round = 0; !idleEnd.destroyed; round++) {
      const changes = Array.from({ length: 200 }, (_, i) => ({ ...change(`r${round}-${i}`, 'title', big, round + 1), rowId: `t${i}` }));
      writer.send({ type: 'push', changes });
      expect(await writer.next('ack')).toMatchObject({ changeIds: changes.map((c) => c.id) });
      expect(round).toBeLessThan(20);
    }
    expect(idleEnd.destroyed).toBe(true);
  });
});

describe('a client that sends faster than its messages are handled', () => {
  it('is read no further until they are, and none is lost', async () => {
    const service = await start();
    // A history the client does not read holds its connection's messages back.
    const store = new SyncStore(service.db);
    const long = 'x'.repeat(1200);
    for (let page = 0; page < 6; page++) {
      store.push(
        'acc',
        'd0',
        Array.from({ length: 1000 }, (_, i) => ({ ...change(`c${page}-${i}`, 'title', long), rowId: `t${page}-${i}` })),
        Date.now(),
      );
    }
    const client = await connect(service.url('acc', 'd1'));
    client.ws.pause();
    client.send({ type: 'hello', deviceId: 'd1', lastSeq: 0, schemaVersion: 1 });
    const end = service.serverSockets.at(-1)!;
    await waitFor(() => end.writableLength > 0);
    // Messages the service cannot handle yet: past the bound it stops reading them.
    const pad = 'p'.repeat(64 * 1024);
    for (let i = 0; i < 200; i++) client.send({ type: 'unknown', pad });
    client.send({ type: 'hello', deviceId: 'd1', lastSeq: 6000, schemaVersion: 1 });
    await waitFor(() => end.isPaused());
    expect(end.bytesRead).toBeLessThan(200 * pad.length);

    client.ws.resume();
    const welcomes = async () => client.messages.filter((m) => m.type === 'welcome').length;
    await waitFor(async () => (await welcomes()) === 2);
    expect(end.isPaused()).toBe(false);
  });
});
