// What the REST handlers of the account side share.
import type { AccountSettings } from "./config.js";
import type { ServiceContext } from "./context.js";
import type { Mailer } from "./mail/dev-mailer.js";

export interface RestDeps {
  ctx: ServiceContext;
  settings: AccountSettings;
  mailer: Mailer;
  now(): number;
}
