#!/usr/bin/env bash
# Quick add in the real desktop program under Xvfb, signed in against the local
# service: Ctrl+Shift+Space shows the quick-add window with its field focused,
# a typed line creates the task, the window hides, and the main window's task
# list shows it. Every summons starts with an empty field and takes every key
# typed, and Escape hides the window. Screenshots of the windows, light and dark, go to artifacts/.
# The program talks to the local service on 127.0.0.1:3010, so this test holds
# that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"
mkdir -p artifacts

source tests/account/desktop-session.sh

window_id() { wmctrl -lp | awk -v pid="$HOST_PID" -v title="$1" '$3 == pid && substr($0, index($0, $5)) == title { print $1; exit }'; }
shot() { import -window "$(window_id "$1")" "artifacts/$2.png" || fail "screenshot $2"; }

# Sign in by e-mail link, handed to the running program as a deep link.
host_start
follow_sign_in_link "$(request_sign_in_link "lists-$$@example.com")"
host_wait main "return location.pathname === '/onboarding'" >/dev/null ||
  fail "the main window did not sign in: $(host_eval main "return document.body.textContent")"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip for now').click(); return true" >/dev/null
host_wait main "return location.pathname === '/today' && !!document.querySelector('nav.sidebar')" >/dev/null ||
  fail "skipping the first-run page did not land on Today"
host_eval main "history.pushState(null, '', '/tasks'); window.dispatchEvent(new PopStateEvent('popstate')); return true" >/dev/null
host_wait main "return document.body.textContent.includes('No open tasks.')" >/dev/null || fail "the task list did not show"
# The hidden quick-add window holds no page until it is first shown.
[ "$(host_eval quick-add "return location.protocol === 'quillory:'")" = false ] ||
  fail "the hidden quick-add window loaded its page before its first use"
pass "the quick-add window loads nothing before its first use"

# The shortcut shows the window with the field focused; a typed line creates the task and hides the window.
field_focused="return document.activeElement?.getAttribute('aria-label') === 'Quick add' && document.activeElement.value === ''"
xdotool key ctrl+shift+space
host_wait_window quick-add active true || fail "the shortcut did not show and focus the quick-add window"
# The quick-add window follows the sign-in made in the main window.
host_wait quick-add "return !!document.querySelector('.quick-window')" >/dev/null ||
  fail "the quick-add window is not signed in: $(host_eval quick-add "return document.body.textContent")"
pass "signed in; the quick-add window follows"
host_wait quick-add "$field_focused" >/dev/null || fail "the quick-add field is not focused and empty"
[ "$(host_eval quick-add "return 'opaque' in document.documentElement.dataset")" = true ] ||
  fail "without a compositor the quick-add window does not paint its own background"
xdotool type --delay 30 'Call the plumber tomorrow'
host_wait quick-add "return document.querySelector('.quick-add-preview')?.textContent.startsWith('Call the plumber  ·  Task · ')" >/dev/null ||
  fail "the preview did not follow the typing: $(host_eval quick-add "return document.querySelector('.quick-add-preview')?.textContent")"
shot "Quick Add" lists-desktop-quick-add-light
host_eval quick-add "document.documentElement.dataset.theme = 'dark'; return true" >/dev/null
shot "Quick Add" lists-desktop-quick-add-dark
host_eval quick-add "delete document.documentElement.dataset.theme; return true" >/dev/null
xdotool key Return
host_wait_window quick-add visible false || fail "the quick-add window stayed after a creation"
host_wait main "return [...document.querySelectorAll('.item-row-title')].some((t) => t.textContent === 'Call the plumber')" >/dev/null ||
  fail "the main window's list does not show the new task: $(host_eval main "return document.body.textContent")"
pass "the shortcut shows quick add, a typed line creates the task, the window hides, the main list shows it"

# The next summons starts empty; Escape hides the window without closing it,
# and the summons after it takes every key typed (none is lost to the Escape).
xdotool key ctrl+shift+space
host_wait_window quick-add active true || fail "the second summons did not show and focus the window"
host_wait quick-add "$field_focused" >/dev/null || fail "the second summons did not start with an empty field"
xdotool type --delay 30 'left unsaved'
xdotool key Escape
host_wait_window quick-add visible false || fail "Escape did not hide the quick-add window"
xdotool key ctrl+shift+space
host_wait_window quick-add active true || fail "the third summons did not show and focus the window"
host_wait quick-add "$field_focused" >/dev/null || fail "text left without creating came back"
xdotool type --delay 30 'buy stamps'
host_wait quick-add "return document.querySelector('.quick-add-input').value === 'buy stamps'" >/dev/null ||
  fail "keys typed after an Escape were lost: $(host_eval quick-add "return document.querySelector('.quick-add-input').value")"
xdotool key Escape
host_wait_window quick-add visible false || fail "Escape did not hide the quick-add window again"
[ "$(host_eval main "return document.querySelectorAll('.item-row').length")" = 1 ] || fail "unsaved text created a task"
pass "every summons starts empty and takes every key; Escape hides the window"

# The main window, light and dark, once the user is back in it: the lists and the detail panel.
xdotool mousemove "$(( $(host_window main x) + 600 ))" "$(( $(host_window main y) + 400 ))" click 1
host_wait_window main active true || fail "the main window did not take the focus: $(host_windows)"
go_to() {
  host_eval main "history.pushState(null, '', '$1'); window.dispatchEvent(new PopStateEvent('popstate')); return true" >/dev/null
  host_wait main "return location.pathname === '$1' && document.body.textContent.includes('$2')" >/dev/null ||
    fail "$1 does not show $2: $(host_eval main "return document.body.textContent")"
}
for scheme in light dark; do
  if [ "$scheme" = dark ]; then
    host_eval main "document.documentElement.dataset.theme = 'dark'; return true" >/dev/null
  fi
  go_to /today 'Nothing else for today.'
  shot Quillory "lists-desktop-today-$scheme"
  go_to /upcoming 'Call the plumber'
  shot Quillory "lists-desktop-upcoming-$scheme"
  go_to /tasks 'Call the plumber'
  shot Quillory "lists-desktop-tasks-$scheme"
  host_eval main "[...document.querySelectorAll('.item-row-title')].find((t) => t.textContent === 'Call the plumber').click(); return true" >/dev/null
  host_wait main "return document.querySelector('aside.detail-panel .detail-title')?.value === 'Call the plumber'" >/dev/null ||
    fail "the task did not open in the detail panel"
  shot Quillory "lists-desktop-detail-task-$scheme"
  host_eval main "document.querySelector('aside.detail-panel button[aria-label=Close]').click(); return true" >/dev/null
  host_wait main "return !document.querySelector('aside.detail-panel')" >/dev/null || fail "the detail panel did not close"
done
pass "screenshots in artifacts/lists-desktop-*.png"
