#!/usr/bin/env bash
# The interface's start-up in the real desktop program: the main window marks
# itself as the desktop shell, opens the database through the host's bridge and
# migrates it; a database written by a newer build is refused on the failure
# screen and left as it was.
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh

started="const r = document.getElementById('root'); return !!r && r.childElementCount > 0"
db_version() {
  node -e '
    const Database = require("better-sqlite3");
    const db = new Database(process.argv[1], { readonly: true, fileMustExist: true });
    const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = ? ORDER BY name").all("table").map((t) => t.name);
    console.log(db.pragma("user_version", { simple: true }) + " " + tables.filter((t) => !t.startsWith("sqlite_")).join(","));
  ' "$1"
}

host_start
host_wait main "$started" >/dev/null || fail "the main window did not finish starting"
[ "$(host_eval main "return document.documentElement.dataset.shell + '/' + document.documentElement.dataset.os")" = '"desktop/other"' ] ||
  fail "the page is not marked as the desktop shell"
# The first screen paints before the database opens: wait for the migration itself.
migrated="2 areas,events,links,note_updates,notes,outbox,sync_state,tasks"
state=""
for _ in $(seq 1 300); do
  database=$(find "$HOST_DATA" -name quillory.sqlite3 | head -1)
  [ -n "$database" ] && state=$(db_version "$database" 2>/dev/null || true)
  [ "$state" = "$migrated" ] && break
  sleep 0.1
done
[ -n "$database" ] || fail "no database file in the data folder"
[ "$state" = "$migrated" ] || fail "database after start-up: $state"
[ "$(host_eval main "return !!document.querySelector('.startup-failure')")" = false ] ||
  fail "start-up showed its failure screen: $(host_eval main "return document.getElementById('root').textContent")"
pass "start-up migrates the database in the real window"
host_stop

node -e '
  const Database = require("better-sqlite3");
  const db = new Database(process.argv[1]);
  db.pragma("user_version = 9");
  db.close();
' "$database"
host_start
host_wait main "return !!document.querySelector('.startup-failure')" >/dev/null || fail "the main window did not show the failure screen"
text=$(host_eval main "return document.getElementById('root').textContent")
case "$text" in
  *"Could not open the local database"*"newer version of Quillory"*"Restart the app."*) ;;
  *) fail "a newer database did not show the failure screen: $text" ;;
esac
state=$(db_version "$database")
[ "$state" = "9 areas,events,links,note_updates,notes,outbox,sync_state,tasks" ] || fail "the newer database was changed: $state"
pass "a database of a newer build is refused and left as it was"
