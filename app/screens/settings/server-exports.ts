// Exports prepared by the service: the list, a new request, the download, and
// when the export tab asks for the list again.
//
// While an export is pending the list is asked for every 2 s. A failed answer
// keeps the last list on screen (so a pending export keeps "Request export"
// off and no second export is started by mistake) and the tab asks again,
// waiting twice as long after each failure in a row, up to 30 s.

import type { ServerExport as ListedExport } from '@quillory/protocol';
import { readField, readNumber, readText } from '../../account/client';
import { authedDownload, authedRequest } from '../../account/tokens';

export const exportPollMs = 2000;
export const exportRetryMaxMs = 30_000;
export const serverExportFileName = 'quillory-export.zip';

/** An export as the service lists it; a status word this build does not know is kept as it comes. */
export type ServerExport = Readonly<Omit<ListedExport, 'status'> & { status: ListedExport['status'] | (string & {}) }>;

/** The export list of a service answer; nothing when `exports` is not a list. Unreadable entries are dropped. */
export function parseServerExports(body: unknown): ServerExport[] | undefined {
  const entries = readField(body, 'exports');
  if (!Array.isArray(entries)) return undefined;
  return entries.flatMap((entry: unknown) => {
    const id = readText(entry, 'id');
    const status = readText(entry, 'status');
    const createdAt = readNumber(entry, 'createdAt');
    if (id === undefined || status === undefined || createdAt === undefined) return [];
    const expiresAt = readNumber(entry, 'expiresAt');
    return [expiresAt === undefined ? { id, status, createdAt } : { id, status, createdAt, expiresAt }];
  });
}

export async function listServerExports(): Promise<ServerExport[] | undefined> {
  const result = await authedRequest({ path: '/exports', method: 'GET' });
  return result.ok ? parseServerExports(result.body) : undefined;
}

export async function requestServerExport(): Promise<boolean> {
  return (await authedRequest({ path: '/exports', method: 'POST' })).ok;
}

export async function downloadServerExport(exportEntry: ServerExport): Promise<ArrayBuffer | undefined> {
  return authedDownload(`/exports/${encodeURIComponent(exportEntry.id)}/download`);
}

export function hasPendingExport(list: readonly ServerExport[] | undefined): boolean {
  return list?.some((entry) => entry.status === 'pending') ?? false;
}

/**
 * How long until the list is asked for again, or nothing when it need not be:
 * after `failures` failed loads in a row, back off from 2 s up to 30 s; after
 * a good load, 2 s while an export is pending.
 */
export function nextListDelay(state: { list: readonly ServerExport[] | undefined; failures: number }): number | undefined {
  if (state.failures > 0) return Math.min(exportPollMs * 2 ** (state.failures - 1), exportRetryMaxMs);
  return hasPendingExport(state.list) ? exportPollMs : undefined;
}
