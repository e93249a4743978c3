#!/usr/bin/env bash
# Installs what the build and the tests need, only what is missing. Idempotent.
# `install-deps.sh debian` installs the Debian packages only, `install-deps.sh
# npm` the npm packages only (make test runs that as its first stage, beside
# work that needs no npm package); without an argument, both.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/wait.sh
what=${1:-all}
case "$what" in
  all | debian | npm) ;;
  *) echo "usage: install-deps.sh [debian|npm]" >&2; exit 2 ;;
esac

install_debian() {
  as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

  # Debian packages: build, then test tools.
  debs=(
    build-essential cmake ninja-build ccache lld pkg-config clang clang-format libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libayatana-appindicator3-dev
    libkeybinder-3.0-dev libnotify-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev
    nlohmann-json3-dev libsqlite3-dev sqlite3
    xvfb xauth dbus-x11 dbus-user-session openbox xdotool wmctrl x11-utils trayer
    gnome-keyring libsecret-tools imagemagick chromium webkit2gtk-driver
    desktop-file-utils xdg-utils curl notification-daemon time iproute2
    nodejs npm
  )
  # One query for all of them: a start with nothing to install stays quick.
  local -A installed=()
  while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${debs[@]}" 2>/dev/null || true)
  missing=()
  for p in "${debs[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    # Node 20 and npm may come from elsewhere than Debian; do not replace them.
    if command -v node >/dev/null && command -v npm >/dev/null; then
      filtered=(); for p in "${missing[@]}"; do case "$p" in nodejs|npm) ;; *) filtered+=("$p");; esac; done
      missing=("${filtered[@]}")
    fi
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${missing[@]}"
  fi
}

# The processor time (in ticks) and the bytes read and written (files and
# sockets alike) of every process in the process group $1: what npm and the
# compilers it starts have done so far.
group_progress() {
  local group=$1 file line fields pid key value total=0
  for file in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$file" || continue
    # The fields after the command's name: state, parent, group, ...
    read -ra fields <<<"${line##*) }"
    [ "${fields[2]}" = "$group" ] || continue
    total=$((total + fields[11] + fields[12]))
    pid=${file#/proc/}
    pid=${pid%/stat}
    while read -r key value; do
      case $key in rchar: | wchar:) total=$((total + value)) ;; esac
    done 2>/dev/null <"/proc/$pid/io"
  done
  echo "$total"
}

# npm ci, watched: it once stopped for minutes with no processor time and no
# I/O, saying nothing. A run that makes no progress (group_progress) for
# $stall seconds is stopped and started again, once. Returns npm's status, or
# 75 when it stalled twice.
npm_ci_watched() {
  local stall attempt pid status last now quiet
  stall=$(scaled 120)
  for attempt in 1 2; do
    # A process group of its own, so that all of npm's processes can be
    # watched and stopped; stopping this script stops them too.
    setsid npm ci --no-audit --no-fund --prefer-offline &
    pid=$!
    trap 'kill -TERM -- "-$pid" 2>/dev/null; exit 143' TERM INT HUP
    last=
    quiet=0
    while kill -0 "$pid" 2>/dev/null; do
      sleep 5
      now=$(group_progress "$pid")
      if [ "$now" = "$last" ]; then quiet=$((quiet + 5)); else quiet=0; fi
      last=$now
      [ "$quiet" -lt "$stall" ] && continue
      echo "npm ci made no progress for $stall s (no processor time, nothing read or written): stopped (attempt $attempt of 2)" >&2
      kill -TERM -- "-$pid" 2>/dev/null || true
      sleep 5
      kill -KILL -- "-$pid" 2>/dev/null || true
      break
    done
    status=0
    wait "$pid" || status=$?
    trap - TERM INT HUP
    [ "$quiet" -ge "$stall" ] || return "$status"
  done
  return 75
}

# npm workspaces (app, service) and the end-to-end test tools, from the lock file.
install_npm() {
  stamp=node_modules/.package-lock.json
  if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
    echo "installing npm packages (SQLite's module for Node is compiled from source: about three minutes)"
    # Packages already in npm's cache are taken from it without asking the
    # registry. SQLite's module compiles its two units side by side (JOBS,
    # node-gyp's number of compilers), and SQLite itself at -O2, as SQLite's
    # own build and Debian's do: the module's -O3 takes half as much processor
    # time again (CFLAGS comes after the module's flags; C++ keeps them).
    JOBS=${JOBS:-max} CFLAGS=${CFLAGS:--O2} npm_ci_watched
  fi
}

[ "$what" = npm ] || install_debian
[ "$what" = debian ] || install_npm
