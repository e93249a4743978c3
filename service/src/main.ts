// The local service: settings from the environment, then the server.
//
// While it runs, its data folder holds service.pid ({pid, port, host}), so
// that `make run` can tell this checkout's service from another program on
// the port; it is removed when the service stops.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { DataFolderError, inDataFolder, loadConfig } from './config.js';
import { startService, type RunningService } from './service.js';

const PID_FILE = 'service.pid';

type Config = ReturnType<typeof loadConfig>;

/**
 * Settings and start-up. A folder it cannot use, or a port it cannot have,
 * ends the process with a clear message instead of a stack trace.
 */
async function start(): Promise<{ config: Config; service: RunningService; pidFile: string }> {
  let config: Config | undefined;
  try {
    config = loadConfig();
    const service = await startService(config);
    const { dataDir, host } = config;
    const pidFile = path.join(dataDir, PID_FILE);
    const record = JSON.stringify({ pid: process.pid, port: Number(new URL(service.origin).port), host }) + '\n';
    inDataFolder(dataDir, () => writeFileSync(pidFile, record));
    return { config, service, pidFile };
  } catch (err) {
    if (err instanceof DataFolderError) {
      console.error(`Quillory service: ${err.message}`);
      process.exit(1);
    }
    const code = (err as NodeJS.ErrnoException).code;
    if (config && (code === 'EADDRINUSE' || code === 'EACCES')) {
      const why = code === 'EADDRINUSE' ? 'is in use by another program' : 'may not be used by this user';
      console.error(`Quillory service: port ${config.port} on ${config.host} ${why}.`);
      console.error('Stop that program, or choose another port with QUILLORY_SERVICE_PORT.');
      process.exit(1);
    }
    throw err;
  }
}

const { config, service, pidFile } = await start();
const origin = config.publicOrigin;
console.log(`Quillory service listening on ${service.origin} (data in ${config.dataDir})`);
console.log(`  browser build:   ${origin}/`);
if (config.devMode) console.log(`  dev mail inbox:  ${origin}/dev/mail`);
else console.log('  development mail and sign-in provider are off');
if (config.allowTestMint) console.log('  test token minting is ON (QUILLORY_TEST_MINT=1)');

let stopping = false;
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) {
  process.on(signal, () => {
    if (stopping) return;
    stopping = true;
    rmSync(pidFile, { force: true });
    void service.close().then(() => process.exit(0));
  });
}
