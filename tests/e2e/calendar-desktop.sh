#!/usr/bin/env bash
# The planner screens in the real desktop program under Xvfb, signed in
# against the local service: the local backup lands in the XDG downloads
# folder as a valid file and the page says where it went; the calendar,
# notes, trash, settings and first-run pages are photographed in light and
# dark (artifacts/). The program talks to the service on 127.0.0.1:3010, so
# this test holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

exec 9>/tmp/quillory-3010.lock
flock 9
SERVICE_PORT=3010 source tests/account/service.sh QUILLORY_TEST_MINT=1
helpers=()
trap 'host_cleanup; cleanup_service; for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done; true' EXIT

source tests/account/desktop-sign-in.sh
start_keyring
helpers+=("$KEYRING_PID")
export XDG_CONFIG_HOME=$HOST_TMP/config
downloads=$HOST_TMP/Downloads
mkdir -p "$XDG_CONFIG_HOME"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"

# The program reads its zone from TZ; the other device plans in the same one.
zone=Europe/Berlin
export TZ=$zone
email="calendar-desktop-$$@example.com"
artifacts=$PWD/artifacts
mkdir -p "$artifacts"

# Another device fills the account before this one signs in.
node node_modules/tsx/dist/cli.mjs tests/calendar/seed.mts "$SERVICE_ORIGIN" "$email" "$zone" || fail "the account could not be filled"

host_start
follow_sign_in_link "$(request_sign_in_link "$email")"
host_wait main "return !!document.querySelector('nav') && [...document.querySelectorAll('.sidebar-label')].some((l) => l.textContent === 'Work')" >/dev/null ||
  fail "the main window did not sign in and sync: $(host_eval main 'return document.body.textContent')"

# Moves the window's page to an address, as a sidebar link does.
go() {
  host_eval main "history.pushState(null, '', '$1'); window.dispatchEvent(new PopStateEvent('popstate')); return true" >/dev/null
  host_wait main "return location.pathname === '${2:-$1}'" >/dev/null || fail "the page did not go to ${2:-$1}"
}
click() {
  host_eval main "const b = [...document.querySelectorAll('button')].find((b) => b.textContent === '$1'); if (!b) throw new Error('no button $1'); b.click(); return true" >/dev/null
}
# Photographs the screen in light and dark once the page shows what $2 finds.
shoot() {
  host_wait main "return !!document.querySelector('$2')" >/dev/null || fail "$1 does not show $2"
  for theme in light dark; do
    host_eval main "document.documentElement.setAttribute('data-theme', '$theme'); return true" >/dev/null
    host_wait main "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))" >/dev/null
    import -window "$(wmctrl -lp | awk -v pid="$HOST_PID" '$3 == pid && $NF == "Quillory" { print $1; exit }')" "$artifacts/$1-desktop-$theme.png"
  done
  host_eval main "document.documentElement.removeAttribute('data-theme'); return true" >/dev/null
}

# The local backup: saved in the downloads folder, reported on the page.
go /settings/export
host_wait main "return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Export local data')" >/dev/null ||
  fail "the export tab does not show"
click 'Export local data'
host_wait main "return document.body.textContent.includes('Saved quillory-local-export.json in Downloads')" >/dev/null ||
  fail "the page did not report the saved backup: $(host_eval main 'return document.body.textContent')"
[ -f "$downloads/quillory-local-export.json" ] || fail "no backup in the downloads folder: $(ls -la "$downloads" 2>&1)"
node -e '
  const record = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const titles = record.events.map((e) => e.title).sort().join(",");
  if (record.schemaVersion !== 1 || titles !== "Design review,Lunch,Team sync" || record.notes.length !== 1 || record.areas.length !== 1) {
    console.error(JSON.stringify(record).slice(0, 400));
    process.exit(1);
  }' "$downloads/quillory-local-export.json" || fail "the backup in the downloads folder is not the planner's data"
click 'Export local data'
host_wait main "return document.body.textContent.includes('Saved quillory-local-export (1).json in Downloads')" >/dev/null ||
  fail "a second backup was not saved beside the first"
pass "the local backup lands in the downloads folder as a valid file, a second one beside it"
shoot settings-export '.settings-row'
# The desktop program offers its own settings tab.
go /settings/desktop
host_wait main "return [...document.querySelectorAll('[aria-label=\"Settings section\"] [role=radio]')].map((r) => r.textContent).join() === 'Appearance,Account,Export,Devices,Desktop'" >/dev/null ||
  fail "the desktop program does not offer the Desktop settings tab"
shoot settings-desktop '.settings-row'
go /settings/appearance
shoot settings-appearance '.settings-row'

today=$(node -e 'const d = new Date(); console.log(new Intl.DateTimeFormat("en-CA", { timeZone: process.argv[1] }).format(d))' "$zone")
go /calendar/ "/calendar/week/$today"
shoot calendar-week '.grid-block'
go "/calendar/day/$today"
shoot calendar-day '.grid-block'
go "/calendar/month/$today"
shoot calendar-month '.month-chip'
go /notes
shoot notes '.notes-row'
go /trash
shoot trash '.empty-line'
go /onboarding
shoot onboarding '.onboarding'
pass "the planner screens are photographed in light and dark"
