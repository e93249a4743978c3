// What every window does for the account side at start-up, before the
// database opens: follow the other windows' account changes, set up the
// reporting under the consent switch (telling the desktop host the switch),
// and report uncaught errors.
import { followAccountChanges } from './account-state';
import { installErrorListeners, setupTelemetry, type RouterLike } from './telemetry';

let started = false;

export function startAccount(router?: RouterLike): void {
  if (started) return;
  started = true;
  followAccountChanges();
  setupTelemetry(router);
  installErrorListeners();
}
