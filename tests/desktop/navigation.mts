// Navigation and the system browser in the real program (started by
// tests/e2e/host-navigation.sh): a script cannot take the window to another
// origin or open anything; only the user's own click on a link opens the
// system browser, and only for an address inside the URL opener's scope.
// Embedded assets carry their content type.
import { request, waitForOpened } from '../host/host.mjs';
import { check, inMain, pass, waitInMain, windowField, xdotool } from './driver.mts';

const opened = async () => JSON.stringify(await request({ op: 'opened' }));
const origin = () => inMain('return location.origin');

/** A link covering the top of the window, for real clicks through the display; on screen once two frames have passed, it notes the clicks it gets. */
async function placeLink(href: string, target: string): Promise<void> {
  await inMain(`document.getElementById('probe')?.remove(); const a = document.createElement('a'); a.id = 'probe';
    a.href = ${JSON.stringify(href)}; a.target = ${JSON.stringify(target)}; a.textContent = 'probe';
    a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:300px;z-index:99999;background:#eee';
    a.addEventListener('click', () => { window.__clicked = a.href });
    document.body.appendChild(a); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true`);
}
/** Clicks the link through the display; waits until the link to `href` has the click. */
async function clickLink(href: string): Promise<void> {
  const x = Number(await windowField('main', 'x')) + 100;
  const y = Number(await windowField('main', 'y')) + 120;
  await xdotool('mousemove', String(x), String(y), 'click', '1');
  await waitInMain(`the click reaches the link to ${href}`, `return window.__clicked === ${JSON.stringify(href)}`);
}

// ------------------------------------------------------------------ scripts: nothing opens
// A navigation, a new window, a synthetic click, a form. Scripts that this
// test runs count as the user's own; the page's script runs from a timer
// later than the browser carries a user gesture (1 s).
await placeLink('https://quillory.app/scripted-click', '_blank');
await inMain(`setTimeout(() => {
    location.href = 'https://example.com/away';
    window.open('https://quillory.app/from-script');
    document.getElementById('probe').click();
    const f = document.createElement('form'); f.action = 'https://quillory.app/form'; f.method = 'get';
    document.body.appendChild(f); f.submit();
    window.__after = true;
  }, 1500); return true`);
// The attempts are decided in order with what follows: the user's clicks
// below open exactly their own link, and the window is still ours after them.
await waitInMain('the page stays', 'return window.__after === true');
check((await origin()) === 'quillory://localhost', 'a script took the window away');
check((await opened()) === '[]', `a script opened: ${await opened()}`);
pass('script navigations to other origins are refused and open nothing');

// ------------------------------------------------------------------ the user's click
// In scope it opens in the system browser, out of scope it opens nothing.
await placeLink('https://example.org/elsewhere', '_blank');
await clickLink('https://example.org/elsewhere');
await placeLink('https://quillory.app/privacy', '_blank');
await clickLink('https://quillory.app/privacy');
// The clicks are decided in order: had the first opened anything, it would
// be in the list before the second.
const got = JSON.stringify(await waitForOpened(1));
check(got === '["https://quillory.app/privacy"]', `clicked links opened: ${got}`);
check((await origin()) === 'quillory://localhost', 'the click took the window away');
pass('a clicked in-scope link opens the system browser; an out-of-scope one opens nothing');

// ------------------------------------------------------------------ assets carry their content type
const types = await inMain(`const s = document.querySelector('script[type=module]').src;
  const t = async (u) => (await fetch(u)).headers.get('content-type');
  return [await t(s), await t('/'), await t('/window/quick-add'), await t('/_headers')]`);
check(JSON.stringify(types) === '["text/javascript","text/html","text/html","text/plain"]', `content types: ${JSON.stringify(types)}`);
pass('embedded assets carry their content type');
