// Downloads in the desktop program (started by tests/e2e/host-downloads.sh
// with its XDG downloads folder set). `saves <folder>`: a file the page hands
// over as a blob download lands in the folder with its own name, a second
// one of the same name never replaces the first, a name with a folder part
// stays in the folder, and a link revoked before the engine read it is
// reported as failed and leaves nothing behind (the folder holds notes.txt,
// "kept", beforehand). `blocked`: the downloads folder cannot be made, and
// the download is reported as failed.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { scaled } from '../support/wait';
import { check, inMain, pass } from './driver.mts';

interface Outcome {
  fileName: string | null;
  hasError: boolean;
  ok: boolean;
  sameUrl: boolean;
}

/** Hands the page a blob as a download; the host's report of it. */
async function download(name: string, text: string, revoke = false): Promise<Outcome> {
  const wait = scaled(20_000);
  return (await inMain(`
    let ended;
    const reported = new Promise((resolve) => { ended = resolve; });
    const unlisten = await window.__QUILLORY_HOST__.listen('quillory://download', (report) => ended(report));
    const url = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: 'text/plain' }));
    if (${revoke}) URL.revokeObjectURL(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = ${JSON.stringify(name)};
    document.body.append(link);
    link.click();
    link.remove();
    const report = await Promise.race([reported, new Promise((r) => setTimeout(() => r({ url: 'no report within ${wait} ms' }), ${wait}))]);
    unlisten();
    return { fileName: report.fileName ?? null, hasError: typeof report.error === 'string', ok: report.ok, sameUrl: report.url === url }`)) as Outcome;
}

const saved = (fileName: string): Outcome => ({ fileName, hasError: false, ok: true, sameUrl: true });
const failed: Outcome = { fileName: null, hasError: true, ok: false, sameUrl: true };
function expect(got: Outcome, want: Outcome, what: string): void {
  check(JSON.stringify(got) === JSON.stringify(want), `${what}: ${JSON.stringify(got)}`);
}

const [phase, folder] = process.argv.slice(2);
if (phase === 'saves' && folder) {
  const read = (file: string) => readFileSync(path.join(folder, file), 'utf8');
  expect(await download('backup.json', '{"a":1}'), saved('backup.json'), 'the first download was not saved as backup.json');
  check(read('backup.json') === '{"a":1}', "backup.json does not hold the page's bytes");
  expect(await download('backup.json', 'second'), saved('backup (1).json'), 'a second download of the same name was not numbered');
  expect(
    await download('../notes.txt', 'new'),
    saved('notes (1).txt'),
    'a name with a folder part was not kept to the downloads folder, or replaced a file',
  );
  check(read('backup.json') === '{"a":1}' && read('notes.txt') === 'kept', 'an existing file was replaced');
  pass('downloads land in the downloads folder under names that never replace a file');

  const before = readdirSync(folder).length;
  const page = await inMain('return location.href');
  expect(await download('gone.json', 'gone', true), failed, 'a download from a revoked address was not reported as failed');
  check(readdirSync(folder).length === before, `a failed download left a file behind: ${readdirSync(folder).join(', ')}`);
  check((await inMain('return location.href')) === page, 'the window left its page');
  pass('a download from an address revoked before it was read is reported as failed and leaves nothing');
} else if (phase === 'blocked') {
  expect(await download('backup.json', 'x'), failed, 'a download into a folder that cannot be made was not reported as failed');
  pass('a downloads folder that cannot be made is reported as a failed download');
} else {
  throw new Error(`usage: downloads.mts saves <downloads folder> | blocked (not ${String(phase)})`);
}
