// What the REST handlers of the account side share.
import type { AccountSettings } from './config.js';
import type { ServiceContext } from './context.js';
import type { LogSink } from './http/log.js';
import type { Mailer } from './mail/dev-mailer.js';

export interface RestDeps {
  ctx: ServiceContext;
  settings: AccountSettings;
  /** Sends sign-in links; null when this service has no way to send mail. */
  mailer: Mailer | null;
  now(): number;
  /** The service's log (no secrets: see http/log.ts). */
  log?: LogSink;
}
