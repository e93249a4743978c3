#!/usr/bin/env bash
# check-layers.sh — each folder of src/ includes only itself and the folders
# below it in this order, lowest first, so that nothing lower reaches up:
#   platform  the interfaces over the operating system and their backends
#   db        the database bridge
#   config    compiled-in configuration and policy
#   hostsvc   the host's services (updates, crash reports, deep links, ...)
#   keychain  the credential commands
#   windows   the note windows
#   host      start-up, the host's windows, tray, shortcut, command table
# An include is read as the compiler finds it: beside the including file
# first, then under src/. A file generated at build time counts as its
# includer's own folder; includes outside src/ (test fixtures in tests/) are
# not part of the order.
set -euo pipefail
cd "$(dirname "$0")/.."

order=(platform db config hostsvc keychain windows host)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

# The one test that includes a folder above its own: the credential commands
# against a real Secret Service need libsecret's headers, which only
# src/platform may include.
declare -A allowed=(["src/platform/linux/secret_service_test.cpp keychain"]=1)

status=0
for dir in src/*/; do
  dir=${dir%/}
  [ -n "${rank[${dir#src/}]+set}" ] || {
    echo "$dir/ has no place in the layer order of scripts/check-layers.sh"
    status=1
  }
done
while IFS=: read -r file included; do
  folder=${file#src/}
  folder=${folder%%/*}
  here=${file%/*}
  if [ -e "$here/$included" ]; then
    # Beside the including file: fold the "../" steps into its folder.
    path=$here/$included
    while [[ $path =~ ^(.*/)?[^/.][^/]*/\.\./(.*)$ ]]; do
      path=${BASH_REMATCH[1]}${BASH_REMATCH[2]}
    done
  elif [ -e "src/$included" ]; then
    path=src/$included
  else
    path=$file
  fi
  case $path in src/*/*) ;; *) continue ;; esac
  to=${path#src/}
  to=${to%%/*}
  [ "$to" = "$folder" ] && continue
  [ -n "${allowed["$file $to"]+set}" ] && continue
  [ -n "${rank[$folder]+set}" ] || continue
  if [ -z "${rank[$to]+set}" ] || [ "${rank[$to]}" -gt "${rank[$folder]}" ]; then
    echo "$file includes \"$included\": src/$folder may include only the folders before it in (${order[*]})"
    status=1
  fi
done < <(grep -rH --include='*.cpp' --include='*.h' -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' src |
  sed -E 's/:[^"]*"([^"]*)"$/:\1/')
[ "$status" -eq 0 ] && echo "layers: every folder of src/ includes only the folders below it"
exit "$status"
