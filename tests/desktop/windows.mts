// The main window of the real program (started by tests/e2e/host-windows.sh,
// with a tray): it shows the embedded interface; its command bridge (the
// steps: bridge.mts); closing it hides it, and the tray's left click brings
// the same page back.
import { check, closeWindow, host, inMain, pass, screenshot, waitInMain, windowReads, withHelpers, xdotool } from './driver.mts';
import { request } from '../host/host.mjs';

// ------------------------------------------------------------------ the main window shows the embedded interface
const origin = await inMain('return location.origin');
check(origin === 'quillory://localhost', `main window origin: ${JSON.stringify(origin)}`);
const title = await inMain('return document.title');
check(title === 'Quillory', `main window title: ${JSON.stringify(title)}`);
await waitInMain('the interface renders', "return document.getElementById('root')?.childElementCount > 0");
const label = await inMain('return window.__QUILLORY_HOST__.label');
check(label === 'main', `bridge label: ${JSON.stringify(label)}`);
await windowReads('main', 'visible', 'true', 'main window not shown');
// Two frames after the page rendered, the window holds its pixels.
await inMain(withHelpers('return await frames()'));
await screenshot('Quillory', 'host-main-window.png');
pass('main window shows the embedded interface (artifacts/host-main-window.png)');

// ------------------------------------------------------------------ the bridge: the database file, grants, events, the page's token
await import('./bridge.mts');

// ------------------------------------------------------------------ closing hides the main window; the tray's left click brings the same page back
await inMain('window.__keep = 42; return true');
await closeWindow('Quillory');
await windowReads('main', 'visible', 'false', 'main window still visible after close');
check(alive(Number(host.pid)), 'the program ended on close');
const tray = (await request({ op: 'tray' })) as { embedded: boolean; x: number; y: number; width: number; height: number };
check(tray.embedded, `tray not shown: ${JSON.stringify(tray)}`);
await xdotool('mousemove', String(tray.x + (tray.width >> 1)), String(tray.y + (tray.height >> 1)), 'click', '1');
await windowReads('main', 'visible', 'true', 'tray click did not show the main window');
const kept = await inMain('return window.__keep');
check(kept === 42, `the main window's page was not kept: ${JSON.stringify(kept)}`);
pass('close hides the main window; the tray brings the same page back');

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
