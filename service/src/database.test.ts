import Database from 'better-sqlite3';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import * as Y from 'yjs';
import { encodeUpdateMessage, splitNoteMessage } from '@quillory/protocol';
import { DATABASE_FILE } from './database.js';
import { bearer, call, signInDesktop, startHarness, waitFor, type Harness } from './testing/harness.js';

let h: Harness;
beforeEach(async () => {
  h = await startHarness({ QUILLORY_TEST_MINT: '1' });
});
afterEach(async () => {
  await h.close();
});

describe('the service database', () => {
  it('syncs every commit to the disk before it is acknowledged', () => {
    expect(h.service.ctx.db.pragma('synchronous', { simple: true })).toBe(2);
  });

  it('locked by another process, holds only the request that writes; the others are answered meanwhile', async () => {
    const a = await signInDesktop(h, 'lock@example.com', 'lock-1');
    const other = new Database(path.join(h.service.ctx.config.dataDir, DATABASE_FILE));
    try {
      other.exec('BEGIN IMMEDIATE');
      let settled = false;
      const link = call(h, 'POST', '/auth/magic-link', { email: 'waits@example.com', client: 'web' }).finally(() => (settled = true));
      await waitFor(() => h.logs.some((l) => l.includes('database locked by another process: POST /auth/magic-link')));
      expect((await call(h, 'GET', '/me', undefined, bearer(a.accessToken))).json).toEqual({ email: 'lock@example.com' });
      expect(settled).toBe(false);
      other.exec('COMMIT');
      expect((await link).status).toBe(204);
    } finally {
      other.close();
    }
  });
});

/** A sync socket of a minted device, with the JSON messages it received. */
async function device(email: string, deviceId: string) {
  const { accessToken } = (await call(h, 'POST', '/dev/test/mint', { email, deviceId })).json as { accessToken: string };
  const ws = new WebSocket(`${h.origin.replace(/^http/, 'ws')}/sync?access_token=${encodeURIComponent(accessToken)}`);
  const messages: Record<string, unknown>[] = [];
  const frames: Buffer[] = [];
  ws.on('message', (data, isBinary) => (isBinary ? frames.push(data as Buffer) : messages.push(JSON.parse(String(data)))));
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  const send = (value: unknown) => ws.send(JSON.stringify(value));
  const has = (type: string) => messages.some((m) => m.type === type);
  return { ws, messages, frames, send, has };
}

describe('the sync socket with the file locked by another process', () => {
  it('holds a push and a note edit until the lock goes, answers other accounts meanwhile, and stores both', async () => {
    const writer = await device('writer@example.com', 'w1');
    const peer = await device('writer@example.com', 'w2');
    const other = await device('other@example.com', 'o1');
    for (const d of [writer, peer]) {
      d.send({ type: 'hello', deviceId: 'w', lastSeq: 0, schemaVersion: 1 });
      d.send({ type: 'note-open', id: 'n1' });
    }
    other.send({ type: 'hello', deviceId: 'o1', lastSeq: 0, schemaVersion: 1 });
    await waitFor(() => writer.has('welcome') && peer.frames.length > 0 && other.has('welcome'));
    other.messages.length = 0;

    const locker = new Database(path.join(h.service.ctx.config.dataDir, DATABASE_FILE));
    try {
      locker.exec('BEGIN IMMEDIATE');
      const doc = new Y.Doc();
      doc.getText('body').insert(0, 'typed while locked');
      for (const frame of splitNoteMessage({ noteId: 'n1', payload: encodeUpdateMessage(Y.encodeStateAsUpdate(doc)) }))
        writer.ws.send(frame);
      const hlc = `${Date.now().toString(16).padStart(12, '0')}-0000-w1`;
      writer.send({
        type: 'push',
        changes: [{ id: 'c1', table: 'tasks', rowId: 't1', column: 'title', value: 'held', hlc, deviceId: 'w1', actor: 'x', batchId: 'b' }],
      });
      // The edit reaches the other window at once; the push waits for the file.
      await waitFor(() => peer.frames.length > 1);
      other.send({ type: 'hello', deviceId: 'o1', lastSeq: 0, schemaVersion: 1 });
      await waitFor(() => other.has('welcome'));
      expect(writer.has('ack')).toBe(false);
      locker.exec('COMMIT');
    } finally {
      locker.close();
    }
    await waitFor(() => writer.has('ack'));
    expect(writer.messages.find((m) => m.type === 'ack')).toMatchObject({ changeIds: ['c1'], seq: 1 });
    const { db } = h.service.ctx;
    await waitFor(() => (db.prepare('SELECT COUNT(*) AS n FROM sync_note_updates').get() as { n: number }).n > 0);
    const stored = new Y.Doc();
    for (const row of db.prepare('SELECT data FROM sync_note_updates').all() as { data: Buffer }[]) Y.applyUpdate(stored, row.data);
    expect(stored.getText('body').toString()).toBe('typed while locked');
    for (const d of [writer, peer, other]) d.ws.terminate();
  });
});
