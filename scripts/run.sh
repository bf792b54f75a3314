#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated instrument and the
# stand-in parent application (parent-host) with datalogger embedded in it.
# Ctrl-C or closing the parent's window ends everything; the program is told "exit".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"

bash scripts/deps.sh

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target datalogger datalogger-9slot parent-host instrument-sim

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The program embeds by X11 window id, so it runs on the xcb platform.
export QT_QPA_PLATFORM=xcb

work=$(mktemp -d /tmp/datalogger-run.XXXXXX)
xvfb_pid=""
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the file.
  # setsid here and below: Ctrl-C reaches only this script, which ends the
  # others in order (see the end).
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  echo "run.sh: DISPLAY was not set, so the windows open on a virtual X server (Xvfb) at $DISPLAY; nothing"
  echo "        appears on your screen. Take a picture with: DISPLAY=$DISPLAY import -window root shot.png"
fi

# A mainframe with three modules (types 2, 1 and 14: 16, 22 and 8 channels) and five channels in
# the scan list, timed every second (301, on the current-only module, measures DC current); the run
# starts from the program's Start button.
setsid "$build/sim/instrument-sim" --port 0 --idn "LGX,LGX6085E,MY58001234,2.1.0" \
  --slots "1:2,2:1,3:14" --slot-count 15 \
  --exec 'ROUT:SCAN (@101:103,201,301)' \
  --exec 'FUNC "TEMP:TC",(@201);TEMP:TRAN:TC:TYPE K,(@201)' \
  --exec 'TRIG:SOUR TIM;TRIG:TIM 1;TRIG:COUN INF' \
  --log "$build/instrument-sim.log" >"$work/sim.out" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^LISTENING \([0-9]*\)$/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run.sh: the simulated instrument did not start" >&2
  exit 1
fi
resource="TCPIP0::127.0.0.1::$port::SOCKET"
echo "run.sh: simulated instrument at $resource (its exchanges are logged to $build/instrument-sim.log)"
echo "run.sh: type a line into the parent's input field to send it to the program; \"exit\" ends it"

# The parent runs in a process group of its own too, so Ctrl-C reaches only
# this script, which asks the parent to close: the parent then sends "exit" and
# the program ends cleanly instead of being interrupted mid-write.
setsid "$build/parent/parent-host" "$resource" "$build/app/datalogger" &
parent_pid=$!
trap 'echo "run.sh: stopping"; kill -TERM "$parent_pid" 2>/dev/null || true' INT TERM
status=0
while :; do
  wait "$parent_pid" && status=0 || status=$?
  # A trapped signal interrupts wait; go on waiting while the parent lives.
  kill -0 "$parent_pid" 2>/dev/null || break
done
exit "$status"
