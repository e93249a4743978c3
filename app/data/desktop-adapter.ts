// The database adapter of a desktop window, over the host's `db_query` and
// `db_exec` commands. Every window has its own connection in the host; the
// windows hear of each other's writes through `quillory://db-changed`, which
// carries the writing adapter's origin (so it can skip its own) and the tables
// the write touched. Transactions run as "BEGIN IMMEDIATE" ... "COMMIT" on the
// window's connection (see adapter.ts for the queue and the rules).
//
// Bytes cross the bridge as `{ $blob: <base64> }`, both as parameters and in
// result rows.
import { errorText, reportBackgroundError } from '../platform/errors';
import { invoke, listen, emit, requireHost, type QuilloryHost } from '../platform/host';
import { createAdapterCore, DatabaseError, type DatabaseAdapter, type DbRow, type SqlValue } from './adapter';

export const dbChangedEvent = 'quillory://db-changed';

interface DbChangedPayload {
  readonly origin: string;
  readonly tables: readonly string[];
}

interface BlobValue {
  readonly $blob: string;
}

/** Bytes are turned into text in slices of this size before being encoded once. */
const blobSliceBytes = 32768;

export function base64FromBytes(bytes: Uint8Array): string {
  let binary = '';
  for (let offset = 0; offset < bytes.length; offset += blobSliceBytes) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + blobSliceBytes));
  }
  return btoa(binary);
}

export function bytesFromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function encodeParam(value: SqlValue): SqlValue | BlobValue {
  return value instanceof Uint8Array ? { $blob: base64FromBytes(value) } : value;
}

function decodeValue(value: unknown): string | number | Uint8Array | null {
  if (typeof value === 'string' || typeof value === 'number') return value;
  if (typeof value === 'object' && value !== null && typeof (value as { $blob?: unknown }).$blob === 'string') {
    return bytesFromBase64((value as BlobValue).$blob);
  }
  return null;
}

export function decodeRow(row: Record<string, unknown>): DbRow {
  const decoded: DbRow = {};
  for (const key of Object.keys(row)) decoded[key] = decodeValue(row[key]);
  return decoded;
}

function isDbChangedPayload(value: unknown): value is DbChangedPayload {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { origin?: unknown }).origin === 'string' &&
    Array.isArray((value as { tables?: unknown }).tables)
  );
}

function asDatabaseError(failure: unknown): DatabaseError {
  return new DatabaseError(errorText(failure));
}

async function dbQuery(sql: string, params: readonly SqlValue[], host: QuilloryHost): Promise<DbRow[]> {
  let rows: unknown;
  try {
    rows = await invoke('db_query', { sql, params: params.map(encodeParam) }, host);
  } catch (failure) {
    throw asDatabaseError(failure);
  }
  if (!Array.isArray(rows)) throw new DatabaseError('db_query answered something other than a list of rows');
  return rows.map((row) => decodeRow(row as Record<string, unknown>));
}

async function dbExec(sql: string, params: readonly SqlValue[], host: QuilloryHost): Promise<void> {
  try {
    await invoke('db_exec', { sql, params: params.map(encodeParam) }, host);
  } catch (failure) {
    throw asDatabaseError(failure);
  }
}

/** Opens this window's adapter; resolves once it hears other windows' writes. */
export async function openDesktopDatabase(host: QuilloryHost = requireHost()): Promise<DatabaseAdapter> {
  const origin = crypto.randomUUID();
  const core = createAdapterCore({
    runner: {
      query: (sql, params) => dbQuery(sql, params, host),
      exec: (sql, params) => dbExec(sql, params, host),
    },
    beginStatement: 'BEGIN IMMEDIATE',
    // Reads sent together run one at a time on the window's one connection in
    // the host; with nothing written among them, their order does not matter.
    overlapReads: true,
    afterPublish: (tables) => {
      const payload: DbChangedPayload = { origin, tables: [...tables] };
      // Not awaited: the write has committed whatever the event system does.
      emit(dbChangedEvent, payload, host).catch(reportBackgroundError);
    },
  });
  await listen(
    dbChangedEvent,
    (payload) => {
      if (!isDbChangedPayload(payload) || payload.origin === origin) return;
      core.notifyListeners(new Set(payload.tables.filter((t): t is string => typeof t === 'string')));
    },
    host,
  );
  return core.adapter;
}
