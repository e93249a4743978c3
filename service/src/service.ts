// Builds the running service: one SQLite file, the REST interface with the
// hosted browser build, and the sync socket on the same HTTP server.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { dueDeletions, deleteAccountRows } from './account/accounts.js';
import { isDeviceActive } from './account/devices.js';
import { migrateAccountTables } from './account/schema.js';
import { verifyAccessToken } from './auth/access-token.js';
import { urlHost, type AccountSettings } from './config.js';
import type { ServiceConfig, ServiceContext, SyncControl } from './context.js';
import { namesThisService, ownNames } from './http/hosts.js';
import { logRequests, type LogSink } from './http/log.js';
import { sendError } from './http/respond.js';
import { createStaticSite } from './http/static.js';
import { BUSY_DEADLINE_MS, isBusy, openServiceDatabase, stopWaitingInside } from './database.js';
import { createDevMailer } from './mail/dev-mailer.js';
import { createRestHandler } from './rest.js';

export { DATABASE_FILE } from './database.js';
const DELETION_SWEEP_MS = 60 * 1000;

export interface RunningService {
  ctx: ServiceContext;
  server: http.Server;
  /** The origin the server actually listens on (the port may have been chosen by the system). */
  origin: string;
  /** Deletes the accounts whose deletion date has come (also run every minute). */
  sweepDeletions(): void;
  close(): Promise<void>;
}

type AttachSync = (server: http.Server, ctx: ServiceContext, options: { now: () => number }) => SyncControl & { close(): void };

const noSync: SyncControl = { revokeDevice() {}, deleteAccountData() {} };

async function loadAttachSync(log: LogSink): Promise<AttachSync | null> {
  try {
    const mod = (await import('./sync/index.js')) as { attachSync?: AttachSync };
    if (typeof mod.attachSync === 'function') return mod.attachSync;
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'ERR_MODULE_NOT_FOUND' && !String(err).includes('sync/index')) throw err;
  }
  log('sync socket not available in this build: REST only');
  return null;
}

export async function startService(
  config: ServiceConfig & AccountSettings,
  opts: { log?: LogSink; print?: (text: string) => void; now?: () => number } = {},
): Promise<RunningService> {
  const log = opts.log ?? ((line: string) => console.log(line));
  const db = openServiceDatabase(config.dataDir);
  migrateAccountTables(db);

  const ctx: ServiceContext = {
    config,
    db,
    // A token is good while its signature and time hold and its device is
    // still registered: a revoked device's socket cannot come back with a
    // token issued before the revocation.
    verifyAccessToken(token) {
      const claims = verifyAccessToken(config.tokenSecret, token);
      if (!claims || !isDeviceActive(db, claims.accountId, claims.deviceId)) return null;
      return claims;
    },
    sync: noSync,
    names: ownNames(config.host, config.port, config.publicOrigin),
  };
  const now = opts.now ?? (() => Date.now());
  // Without development mail there is no mailer in this service: sign-in
  // links are refused rather than printed.
  const mailer = config.devMode ? createDevMailer(opts.print ?? ((t) => console.log(t)), () => config.publicOrigin) : null;
  const handler = createRestHandler(
    { ctx, settings: config, mailer, now, log },
    createStaticSite(config.appDist, () => config.publicOrigin),
  );
  const server = http.createServer((req, res) => {
    logRequests(req, res, log);
    // Another name than ours: a rebound name of some web page, answered before anything else.
    if (!namesThisService(req, ctx.names)) return sendError(res, 421, 'misdirected_request', { connection: 'close' });
    void handler(req, res);
  });
  server.requestTimeout = 30_000;
  server.headersTimeout = 20_000;

  const attachSync = await loadAttachSync(log);
  // One clock for the whole service: the trash sweep counts by it too.
  const sync = attachSync?.(server, ctx, { now });
  if (sync) ctx.sync = sync;

  const sweep = () => {
    try {
      for (const id of dueDeletions(db, now())) {
        db.transaction(() => {
          ctx.sync.deleteAccountData(id);
          deleteAccountRows(db, id);
        })();
        log('deleted an account whose deletion date had come');
      }
    } catch (err) {
      // Another process holds the file: the next sweep deletes it.
      if (!isBusy(err)) throw err;
    }
  };
  sweep();
  stopWaitingInside(db);
  const sweeper = setInterval(sweep, DELETION_SWEEP_MS);
  sweeper.unref();

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, config.host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  // Asked for any free port: the public origin names the one we got.
  if (config.port === 0) config.publicOrigin = config.publicOrigin.replace(/:0$/, `:${port}`);
  ctx.names = ownNames(config.host, port, config.publicOrigin);
  return {
    ctx,
    server,
    origin: `http://${urlHost(config.host)}:${port}`,
    sweepDeletions: sweep,
    async close() {
      clearInterval(sweeper);
      // Nothing else is served now: what still waits for another process's
      // lock (note updates) may wait inside SQLite.
      db.pragma(`busy_timeout = ${BUSY_DEADLINE_MS}`);
      // Sync sockets first: the server does not close while one is open.
      sync?.close();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      db.close();
    },
  };
}
