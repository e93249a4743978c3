// Server-side exports: requested, pending for a short while, then ready to
// download as a ZIP until their link expires. The archive holds everything
// the service keeps for the account:
//   account.json        the address and dates
//   devices.json        the signed-in devices
//   data/<table>.json   the synced rows of each table the account holds, as
//                       they stand (id and column values); purged rows are
//                       gone, rows in the trash keep their deleted_at
//   notes/<id>.txt      each note's body as plain text, one line per block,
//                       checklist items led by "[x] " or "[ ] "
import { randomUUID } from 'node:crypto';
import type Database from 'better-sqlite3';
import * as Y from 'yjs';
import { noteToPlainText, type ServerExport } from '@quillory/protocol';
import { SyncStore } from '../sync/store.js';
import { findAccount } from './accounts.js';
import { listDevices } from './devices.js';
import { zipFiles } from './zip.js';

const EXPORT_LINK_TTL_MS = 7 * 24 * 60 * 60 * 1000;

interface Row {
  id: string;
  account_id: string;
  created_at: number;
  ready_at: number;
  expires_at: number;
}

export function requestExport(db: Database.Database, accountId: string, delayMs: number, now = Date.now()): string {
  const id = randomUUID();
  db.prepare('INSERT INTO account_exports (id, account_id, created_at, ready_at, expires_at) VALUES (?, ?, ?, ?, ?)').run(
    id,
    accountId,
    now,
    now + delayMs,
    now + delayMs + EXPORT_LINK_TTL_MS,
  );
  return id;
}

/** The account's exports, newest first; expired ones are left out. */
export function listExports(db: Database.Database, accountId: string, now = Date.now()): ServerExport[] {
  const rows = db
    .prepare('SELECT * FROM account_exports WHERE account_id = ? AND expires_at > ? ORDER BY created_at DESC, id')
    .all(accountId, now) as Row[];
  return rows.map((r) =>
    r.ready_at <= now
      ? { id: r.id, status: 'ready', createdAt: r.created_at, expiresAt: r.expires_at }
      : { id: r.id, status: 'pending', createdAt: r.created_at },
  );
}

/** The archive of a ready, unexpired export of the account; null otherwise. */
export function exportArchive(db: Database.Database, accountId: string, id: string, now = Date.now()): Buffer | null {
  const row = db.prepare('SELECT * FROM account_exports WHERE id = ? AND account_id = ?').get(id, accountId) as Row | undefined;
  if (!row || row.ready_at > now || row.expires_at <= now) return null;
  const account = findAccount(db, accountId);
  if (!account) return null;
  const json = (v: unknown) => Buffer.from(JSON.stringify(v, null, 2) + '\n', 'utf8');
  const files = [
    { name: 'account.json', data: json({ email: account.email, createdAt: account.createdAt, exportedAt: row.ready_at }) },
    { name: 'devices.json', data: json(listDevices(db, accountId)) },
  ];
  const store = new SyncStore(db);
  for (const [table, rows] of store.currentRows(accountId)) {
    files.push({ name: `data/${table}.json`, data: json([...rows].map(([rowId, values]) => ({ id: rowId, ...values }))) });
  }
  for (const noteId of store.noteIds(accountId)) {
    const text = noteText(store.noteUpdates(accountId, noteId).map((u) => new Uint8Array(u.data)));
    files.push({ name: `notes/${fileNamePart(noteId)}.txt`, data: Buffer.from(text, 'utf8') });
  }
  return zipFiles(files);
}

/**
 * A note's text from its update log, as the interface converts it to plain
 * text (mentions as "@label", table rows as tab-separated lines), with each
 * checklist item's state in front of it.
 */
export function noteText(updates: readonly Uint8Array[]): string {
  const doc = new Y.Doc({ gc: true });
  for (const update of updates) {
    try {
      Y.applyUpdate(doc, update);
    } catch {
      // An update that does not apply is skipped, as when the note is loaded.
    }
  }
  const text = noteToPlainText(doc, { checklistState: true });
  doc.destroy();
  return text === '' ? '' : `${text}\n`;
}

/** An id as part of a file name: letters, digits, "_" and "-" stand; anything else is %-escaped by its UTF-8 bytes. */
function fileNamePart(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/gu, (c) =>
    [...Buffer.from(c, 'utf8')].map((b) => `%${b.toString(16).toUpperCase().padStart(2, '0')}`).join(''),
  );
}
