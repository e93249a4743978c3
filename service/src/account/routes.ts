// The signed-in user's REST resources: the account, its scheduled deletion,
// its devices and its exports. Every call needs a valid access token.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AccountAnswer, DeviceList, ExportCreated, ExportList } from '@quillory/protocol';
import { requireAccess } from '../auth/bearer.js';
import { revokeDeviceTokens } from '../auth/refresh-tokens.js';
import { HttpError, sendEmpty, sendJson } from '../http/respond.js';
import type { RestDeps } from '../rest-deps.js';
import { cancelDeletion, findAccount, scheduleDeletion } from './accounts.js';
import { listDevices, revokeDeviceRow } from './devices.js';
import { exportArchive, listExports, requestExport } from './exports.js';

export function getMe(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const claims = requireAccess(req, d.ctx);
  const account = findAccount(d.ctx.db, claims.accountId);
  if (!account) throw new HttpError(401, 'unauthorized');
  sendJson(res, 200, {
    email: account.email,
    ...(account.deletionAt !== null ? { deletionAt: account.deletionAt } : {}),
  } satisfies AccountAnswer);
}

export function postDeletion(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const claims = requireAccess(req, d.ctx);
  scheduleDeletion(d.ctx.db, claims.accountId, d.now());
  sendEmpty(res, 204);
}

export function deleteDeletion(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const claims = requireAccess(req, d.ctx);
  cancelDeletion(d.ctx.db, claims.accountId);
  sendEmpty(res, 204);
}

export function getDevices(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const claims = requireAccess(req, d.ctx);
  sendJson(res, 200, { devices: listDevices(d.ctx.db, claims.accountId), currentDeviceId: claims.deviceId } satisfies DeviceList);
}

/** Revokes one of the account's devices (this one too: that is how a device signs out). */
export function deleteDevice(req: IncomingMessage, res: ServerResponse, d: RestDeps, deviceId: string): void {
  const claims = requireAccess(req, d.ctx);
  const now = d.now();
  d.ctx.db.transaction(() => {
    if (!revokeDeviceRow(d.ctx.db, claims.accountId, deviceId, now)) throw new HttpError(404, 'unknown_device');
    revokeDeviceTokens(d.ctx.db, deviceId, now);
    d.ctx.sync.revokeDevice(claims.accountId, deviceId);
  })();
  sendEmpty(res, 204);
}

export function getExports(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const claims = requireAccess(req, d.ctx);
  sendJson(res, 200, { exports: listExports(d.ctx.db, claims.accountId, d.now()) } satisfies ExportList);
}

export function postExport(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const claims = requireAccess(req, d.ctx);
  const id = requestExport(d.ctx.db, claims.accountId, d.settings.exportDelayMs, d.now());
  sendJson(res, 201, { id } satisfies ExportCreated);
}

export function getExportDownload(req: IncomingMessage, res: ServerResponse, d: RestDeps, id: string): void {
  const claims = requireAccess(req, d.ctx);
  const zip = exportArchive(d.ctx.db, claims.accountId, id, d.now());
  if (!zip) throw new HttpError(404, 'unknown_export');
  res.writeHead(200, {
    'content-type': 'application/zip',
    'content-length': zip.length,
    'content-disposition': `attachment; filename="quillory-export-${id}.zip"`,
    'cache-control': 'no-store',
  });
  res.end(zip);
}
