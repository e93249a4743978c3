#!/usr/bin/env bash
# Navigation and the system browser: a script cannot take the window to
# another origin or open anything; only the user's own click on a link opens
# the system browser, and only for an address inside the URL opener's scope.
# Embedded assets carry their content type.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
host_start

# A link covering the top of the window, for real clicks through the display;
# it is on screen once two frames have passed, and notes the clicks it gets.
place_link() {  # href target
  host_eval main "document.getElementById('probe')?.remove(); const a = document.createElement('a'); a.id = 'probe';
    a.href = '$1'; a.target = '$2'; a.textContent = 'probe';
    a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:300px;z-index:99999;background:#eee';
    a.addEventListener('click', () => { window.__clicked = a.href });
    document.body.appendChild(a); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true" >/dev/null
}
click_link() {  # href: waits until that link has the click
  xdotool mousemove $(( $(host_window main x) + 100 )) $(( $(host_window main y) + 120 )) click 1
  host_wait main "return window.__clicked === '$1'" >/dev/null || fail "the click did not reach the link to $1"
}
opened() { host_node opened; }

# --- scripts: a navigation, a new window, a synthetic click, a form: nothing opens.
# Scripts that this test runs count as the user's own; the page's script runs
# from a timer later than the browser carries a user gesture (1 s).
place_link 'https://quillory.app/scripted-click' _blank
host_eval main "setTimeout(() => {
    location.href = 'https://example.com/away';
    window.open('https://quillory.app/from-script');
    document.getElementById('probe').click();
    const f = document.createElement('form'); f.action = 'https://quillory.app/form'; f.method = 'get';
    document.body.appendChild(f); f.submit();
    setTimeout(() => { window.__after = true }, 200);
  }, 1500); return true" >/dev/null
host_wait main "return window.__after === true" >/dev/null || fail "the page did not stay"
[ "$(host_eval main 'return location.origin')" = '"quillory://localhost"' ] || fail "a script took the window away"
[ "$(opened)" = '[]' ] || fail "a script opened: $(opened)"
pass "script navigations to other origins are refused and open nothing"

# --- the user's click: in scope opens in the system browser, out of scope opens nothing
place_link 'https://example.org/elsewhere' _blank
click_link 'https://example.org/elsewhere'
place_link 'https://quillory.app/privacy' _blank
click_link 'https://quillory.app/privacy'
# The clicks are decided in order: had the first opened anything, it would
# be in the list before the second.
got=$(host_node wait-opened 1) || fail "the in-scope link did not open the system browser"
[ "$got" = '["https://quillory.app/privacy"]' ] || fail "clicked links opened: $got"
[ "$(host_eval main 'return location.origin')" = '"quillory://localhost"' ] || fail "the click took the window away"
pass "a clicked in-scope link opens the system browser; an out-of-scope one opens nothing"

# --- assets carry their content type
types=$(host_eval main "const s = document.querySelector('script[type=module]').src;
  const t = async (u) => (await fetch(u)).headers.get('content-type');
  return [await t(s), await t('/'), await t('/window/quick-add'), await t('/_headers')]")
[ "$types" = '["text/javascript","text/html","text/html","text/plain"]' ] || fail "content types: $types"
pass "embedded assets carry their content type"

# --- the start with a notification area printed no GTK warnings
if grep -q "CRITICAL" "$HOST_LOG"; then fail "the start printed: $(grep CRITICAL "$HOST_LOG")"; fi
pass "no Gdk-CRITICAL at start with a notification area"
