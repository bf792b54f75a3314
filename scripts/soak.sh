#!/usr/bin/env bash
# Soak run (not a CI test): 600 channels at 1 s through the real program against the
# simulated instrument for HOURS (default 2). Every minute it logs the program's resident
# memory and the GUI thread's longest stall; at the end it checks that every reading the
# simulator served is stored exactly once. Figures: <workdir>/soak-figures.txt.
#   bash scripts/soak.sh [HOURS] [WORKDIR] [INTERVAL_S]  (WORKDIR default: /tmp/datalogger-soak-<time>)
set -euo pipefail
cd "$(dirname "$0")/.."
hours=${1:-2}
workdir=${2:-/tmp/datalogger-soak-$(date -u +%Y%m%dT%H%M%S)}
build=${DL_BUILD_DIR:-$(pwd)/build}
if [ ! -x "$build/app/datalogger" ] || [ ! -x "$build/sim/instrument-sim" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j "$(nproc)" --target datalogger instrument-sim
fi
export DL_BUILD_DIR=$build
echo "soak: $hours h, work directory $workdir"
exec python3 tests/acceptance/soak.py "$hours" --workdir "$workdir" --interval "${3:-1}"
