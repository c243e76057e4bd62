#!/usr/bin/env bash
# Installs the Debian packages of debian-packages.txt that are missing.
#   deps.sh build   only what building needs
#   deps.sh test    what building and testing need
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
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
