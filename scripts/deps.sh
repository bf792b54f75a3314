#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. apt runs
# only when one of them is missing: it needs the network, and instrument PCs
# are often offline.
set -euo pipefail
packages=(
  build-essential cmake ninja-build lld pkg-config clang libclang-rt-14-dev
  qtbase5-dev libqt5sql5-sqlite libqwt-qt5-dev python3-qdarkstyle liblxi-dev libtirpc-dev libsqlite3-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-wqy-microhei sqlite3
  python3 python3-pyvisa python3-pyvisa-py faketime strace
)
# One query for all: a line per installed architecture, none for a package dpkg does not know.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" && NF == 4 { print $1 }') || true
declare -A have=()
while read -r name; do
  [ -n "$name" ] && have[$name]=1
done <<<"$installed"
missing=()
for p in "${packages[@]}"; do
  [ -n "${have[$p]:-}" ] || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
echo "deps.sh: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
