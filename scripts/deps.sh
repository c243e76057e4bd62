#!/usr/bin/env bash
# Installs the Debian packages of debian-packages.txt that are missing.
#   deps.sh build   only what building needs
#   deps.sh test    what building and testing need
# Installing needs root, or sudo for another user; without either it names
# the missing packages and stops.
set -euo pipefail
want=${1:-test}
root=$(cd "$(dirname "$0")/.." && pwd)
missing=()
while read -r pkg use; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if [ "$want" = build ] && [ "$use" != build ]; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done < "$root/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    {
      echo "These Debian packages are missing: ${missing[*]}"
      echo "Installing them needs root, and this machine has no sudo. As root, run:"
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
      echo "then run this command again."
    } >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
