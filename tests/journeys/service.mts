// The local service a two-device journey runs against, started by
// tests/e2e/journey-devices.sh (which exports SERVICE_PID and SERVICE_DATA):
// the journey takes it down to put both devices offline and brings it back
// on the same data.
import { spawn, type ChildProcess } from 'node:child_process';
import { openSync } from 'node:fs';
import path from 'node:path';
import { check, origin, root, waitUntil } from './browser.mts';

const servicePid = Number(process.env.SERVICE_PID);
const serviceData = process.env.SERVICE_DATA ?? '';
check(servicePid > 0 && serviceData, 'SERVICE_PID and SERVICE_DATA are not set');

let restarted: ChildProcess | undefined;

async function serviceUp(): Promise<boolean> {
  try {
    return (
      (await fetch(`${origin}/auth/refresh`, { method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } })).status > 0
    );
  } catch {
    return false;
  }
}

export async function stopService(): Promise<void> {
  const pid = restarted?.pid ?? servicePid;
  process.kill(pid, 'SIGTERM');
  await waitUntil('the service is down', async () => !(await serviceUp()));
}

export async function startServiceAgain(): Promise<void> {
  const log = openSync(path.join(path.dirname(serviceData), 'service-again.log'), 'a');
  restarted = spawn(process.execPath, [path.join(root, 'node_modules/tsx/dist/cli.mjs'), path.join(root, 'service/src/main.ts')], {
    env: { ...process.env, QUILLORY_SERVICE_PORT: new URL(origin).port, QUILLORY_SERVICE_DATA: serviceData },
    stdio: ['ignore', log, log],
  });
  await waitUntil('the service is back', serviceUp, 60_000);
}

/** Stops a service this journey started again; the first one is the shell script's to stop. */
export function stopRestartedService(): void {
  restarted?.kill('SIGTERM');
}
