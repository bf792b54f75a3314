#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build lld pkg-config clang libclang-rt-14-dev \
  qtbase5-dev libqt5sql5-sqlite libqwt-qt5-dev python3-qdarkstyle liblxi-dev libtirpc-dev libsqlite3-dev \
  xvfb xauth x11-utils xdotool imagemagick fonts-wqy-microhei sqlite3 \
  python3 python3-pyvisa python3-pyvisa-py faketime strace
