// The real sync side of the local service on a free port, for tests in Node:
// an http server with `attachSync`, a temporary SQLite file and a random token
// secret. `restart` keeps the file (a service restart); `wipe` starts from a
// new file (a service that lost its history). `now` is the service's clock.
import http from 'node:http';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import type { AddressInfo } from 'node:net';
import { attachSync } from '../../../service/src/sync/index';
import { issueAccessToken, verifyAccessToken } from '../../../service/src/auth/access-token';
import type { ServiceContext, SyncControl } from '../../../service/src/context';

export interface TestSyncService {
  readonly port: number;
  readonly dir: string;
  control: SyncControl;
  db: Database.Database;
  mint(accountId: string, deviceId: string): string;
  socketUrl(token: string, port?: number): string;
  restart(options?: { wipe?: boolean }): Promise<void>;
  close(): Promise<void>;
}

export async function startSyncService(options: { now?: () => number } = {}): Promise<TestSyncService> {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-sync-service-'));
  const secret = randomBytes(32);
  let generation = 0;
  let server: http.Server;
  let db: Database.Database;
  let control: SyncControl & { close(): void };
  let port = 0;

  async function boot() {
    db = new Database(path.join(dir, `service-${generation}.sqlite3`));
    db.pragma('journal_mode = WAL');
    server = http.createServer((_req, res) => {
      res.statusCode = 404;
      res.end();
    });
    const ctx: ServiceContext = {
      config: {
        host: '127.0.0.1',
        port,
        dataDir: dir,
        publicOrigin: '',
        tokenSecret: secret,
        allowTestMint: false,
        appDist: '',
      },
      db,
      verifyAccessToken: (token) => verifyAccessToken(secret, token),
      sync: { revokeDevice: () => {}, deleteAccountData: () => {} },
      // Devices reach it directly or through proxies on other ports of this
      // machine: any port of the loopback address names it.
      names: { hosts: { has: (host) => /^127\.0\.0\.1:\d+$/.test(host) }, origins: new Set() },
    };
    control = attachSync(server, ctx, { now: options.now });
    ctx.sync = control;
    await new Promise<void>((resolve) => server.listen(port, '127.0.0.1', resolve));
    port = (server.address() as AddressInfo).port;
  }

  async function shutdown() {
    control.close();
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
    db.close();
  }

  await boot();
  const service: TestSyncService = {
    get port() {
      return port;
    },
    dir,
    get control() {
      return control;
    },
    get db() {
      return db;
    },
    mint: (accountId, deviceId) => issueAccessToken(secret, { accountId, deviceId }),
    socketUrl: (token, via = port) => `ws://127.0.0.1:${via}/sync?access_token=${encodeURIComponent(token)}`,
    async restart(options) {
      await shutdown();
      if (options?.wipe) generation += 1;
      await boot();
    },
    async close() {
      await shutdown();
      rmSync(dir, { recursive: true, force: true });
    },
  } as TestSyncService;
  return service;
}
