#!/usr/bin/env bash
# Downloads in the desktop program, under Xvfb: a file the page hands over as
# a blob download lands in the XDG downloads folder with its own name, a
# second one of the same name never replaces the first, a link revoked before
# the engine read it is reported as failed and leaves nothing behind, and a
# downloads folder that cannot be made is reported as a failure too.
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

downloads=$HOST_TMP/Downloads
mkdir -p "$HOST_TMP/config" "$downloads"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$HOST_TMP/config/user-dirs.dirs"
printf 'kept' >"$downloads/notes.txt"

# Hands the page a blob as a download and prints the host's report of it.
# $1: file name, $2: text, $3: "revoke" to revoke the address before the click.
download() {
  host_eval main "
    let ended;
    const reported = new Promise((resolve) => { ended = resolve; });
    const unlisten = await window.__QUILLORY_HOST__.listen('quillory://download', (report) => ended(report));
    const url = URL.createObjectURL(new Blob([$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$2")], { type: 'text/plain' }));
    if ('$3' === 'revoke') URL.revokeObjectURL(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1");
    document.body.append(link);
    link.click();
    link.remove();
    const report = await Promise.race([reported, new Promise((r) => setTimeout(() => r({ url: 'no report within $(scaled 20) s' }), $(scaled 20) * 1000))]);
    unlisten();
    return { fileName: report.fileName ?? null, hasError: typeof report.error === 'string', ok: report.ok, sameUrl: report.url === url }"
}

host_start XDG_CONFIG_HOME="$HOST_TMP/config"

[ "$(download 'backup.json' '{"a":1}' '')" = '{"fileName":"backup.json","hasError":false,"ok":true,"sameUrl":true}' ] ||
  fail "the first download was not saved as backup.json"
[ "$(cat "$downloads/backup.json")" = '{"a":1}' ] || fail "backup.json does not hold the page's bytes"
[ "$(download 'backup.json' 'second' '')" = '{"fileName":"backup (1).json","hasError":false,"ok":true,"sameUrl":true}' ] ||
  fail "a second download of the same name was not numbered"
[ "$(download '../notes.txt' 'new' '')" = '{"fileName":"notes (1).txt","hasError":false,"ok":true,"sameUrl":true}' ] ||
  fail "a name with a folder part was not kept to the downloads folder, or replaced a file"
[ "$(cat "$downloads/backup.json")" = '{"a":1}' ] && [ "$(cat "$downloads/notes.txt")" = kept ] ||
  fail "an existing file was replaced"
pass "downloads land in the downloads folder under names that never replace a file"

before=$(ls "$downloads" | wc -l)
page=$(host_eval main 'return location.href')
[ "$(download 'gone.json' 'gone' revoke)" = '{"fileName":null,"hasError":true,"ok":false,"sameUrl":true}' ] ||
  fail "a download from a revoked address was not reported as failed"
[ "$(ls "$downloads" | wc -l)" = "$before" ] || fail "a failed download left a file behind: $(ls "$downloads")"
[ "$(host_eval main 'return location.href')" = "$page" ] || fail "the window left its page"
pass "a download from an address revoked before it was read is reported as failed and leaves nothing"

# A downloads folder that cannot be made (its parent is a file) fails the download.
host_stop
printf 'file' >"$HOST_TMP/blocked"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$HOST_TMP/blocked/Downloads" >"$HOST_TMP/config/user-dirs.dirs"
host_start XDG_CONFIG_HOME="$HOST_TMP/config"
[ "$(download 'backup.json' 'x' '')" = '{"fileName":null,"hasError":true,"ok":false,"sameUrl":true}' ] ||
  fail "a download into a folder that cannot be made was not reported as failed"
pass "a downloads folder that cannot be made is reported as a failed download"
