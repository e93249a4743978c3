#!/usr/bin/env bash
# Installs what the build and the tests need, only what is missing. Idempotent.
# `install-deps.sh debian` installs the Debian packages only, `install-deps.sh
# npm` the npm packages only (make test runs that as its first stage, beside
# work that needs no npm package); without an argument, both.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case "$what" in
  all | debian | npm) ;;
  *) echo "usage: install-deps.sh [debian|npm]" >&2; exit 2 ;;
esac

install_debian() {
  as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

  # Debian packages: build, then test tools.
  debs=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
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

# npm workspaces (app, service) and the end-to-end test tools, from the lock file.
install_npm() {
  stamp=node_modules/.package-lock.json
  if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
    echo "installing npm packages"
    # Packages already in npm's cache are taken from it without asking the registry.
    npm ci --no-audit --no-fund --prefer-offline
  fi
}

[ "$what" = npm ] || install_debian
[ "$what" = debian ] || install_npm
