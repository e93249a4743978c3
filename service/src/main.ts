// The local service: settings from the environment, then the server.
import { DataFolderError, loadConfig } from "./config.js";
import { startService } from "./service.js";

/** Settings and start-up; a folder it cannot use ends the process with one clear line. */
async function start() {
  try {
    const config = loadConfig();
    return { config, service: await startService(config) };
  } catch (err) {
    if (!(err instanceof DataFolderError)) throw err;
    console.error(`Quillory service: ${err.message}`);
    process.exit(1);
  }
}

const { config, service } = await start();
const origin = config.publicOrigin;
console.log(`Quillory service listening on ${service.origin} (data in ${config.dataDir})`);
console.log(`  browser build:   ${origin}/`);
if (config.devMode) console.log(`  dev mail inbox:  ${origin}/dev/mail`);
else console.log("  development mail and sign-in provider are off");
if (config.allowTestMint) console.log("  test token minting is ON (QUILLORY_TEST_MINT=1)");

let stopping = false;
for (const signal of ["SIGINT", "SIGTERM"] as const) {
  process.on(signal, () => {
    if (stopping) return;
    stopping = true;
    void service.close().then(() => process.exit(0));
  });
}
