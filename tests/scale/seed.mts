// Fills an account on a running local service (started with
// QUILLORY_TEST_MINT=1) with the scale fixture, as a second synced device:
//   node node_modules/tsx/dist/cli.mjs tests/scale/seed.mts <origin> <email> year|small [scale]
// Prints one line per batch of 500 rows with its time, then the total.
import { smallAccount, yearOfData } from './fixture';
import { openSyncedDevice, writeThroughDevice } from './device';

const [origin, email, which = 'year', scaleText = '1'] = process.argv.slice(2);
if (!origin || !email) throw new Error('usage: seed.mts <origin> <email> year|small [scale]');
const writes = which === 'small' ? smallAccount(Number(scaleText)) : yearOfData(Number(scaleText));
const device = await openSyncedDevice(origin, email);
const started = performance.now();
await writeThroughDevice(device, writes, {
  onBatch: (index, ms) => console.log(`batch ${index + 1}: ${ms.toFixed(0)} ms`),
});
console.log(`wrote ${writes.length} rows in ${((performance.now() - started) / 1000).toFixed(1)} s`);
await device.stop();
