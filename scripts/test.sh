#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice:
# a plain build, short libFuzzer runs of the parsers, then a build under
# AddressSanitizer + UndefinedBehaviorSanitizer.
#
# The fuzz and sanitizer builds start at once, at idle CPU and I/O priority:
# they use only what the plain build and its tests (most of which wait on real
# time, an X server or the programs they start) leave of the cores, and the
# tests keep their timing. ctest gets four slots per core; each test holds as
# many as it keeps busy (dl_test_load in tests/CMakeLists.txt).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
start=$SECONDS

stage() { printf '=== %s (at %dm%02ds)\n' "$1" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)); }

stage "dependencies"
bash scripts/deps.sh || exit 1

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=/tmp/runtime-$(id -u)
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Ninja and lld where present (scripts/deps.sh installs both): less to do per build.
config=()
generator="Unix Makefiles"
if command -v ninja >/dev/null; then generator=Ninja; fi
if command -v ld.lld >/dev/null; then
  config+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi

# configure <dir> <cmake args>: a directory made by another generator starts afresh.
configure() {
  local dir=$1; shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S "$root" -B "$dir" -G "$generator" "${config[@]}" "$@"
}

# Both builds precompile the Qt headers once (DL_PCH). Sanitizer build: line
# tables only (-g1), all a stack trace needs, which also links far faster.
sanitize_args=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" -DDL_PCH=ON -DDL_SANITIZE=ON -DDL_BUILD_BENCH=OFF)

# in_background <log> <command...>: at idle CPU and I/O priority, output to <log>.
in_background() {
  local log=$1; shift
  (
    chrt --idle -p 0 $BASHPID >/dev/null 2>&1 || renice -n 19 -p $BASHPID >/dev/null
    ionice -c 3 -p $BASHPID >/dev/null 2>&1
    "$@"
  ) >"$log" 2>&1 &
}
kill_tree() {
  local p
  for p in $(pgrep -P "$1"); do kill_tree "$p"; done
  kill "$1" 2>/dev/null
}
# finish_background <pid> <log> <what>: its output, and whether it succeeded.
finish_background() {
  wait "$1"; local status=$?
  cat "$2"
  [ $status = 0 ] || echo "$3 FAILED"
  return $status
}
sanitizer_build() {
  configure "$root/build-asan" "${sanitize_args[@]}" && cmake --build "$root/build-asan" -j "$jobs"
}
mkdir -p "$root/build-fuzz" "$root/build-asan"
in_background "$root/build-fuzz/ci-build.log" bash scripts/fuzz.sh --build-only
fuzz_build=$!
in_background "$root/build-asan/ci-build.log" sanitizer_build
sanitizer_build=$!
trap 'kill_tree $fuzz_build; kill_tree $sanitizer_build' EXIT

run_tests() {
  (cd "$1" && ctest -j $((4 * jobs)) --output-on-failure --timeout 300)
}

stage "plain build"
configure "$root/build" -DCMAKE_BUILD_TYPE=Release -DDL_PCH=ON || exit 1
cmake --build "$root/build" -j "$jobs" || exit 1
stage "plain tests"
run_tests "$root/build" || exit 1

# Short runs here; longer ones on demand: bash scripts/fuzz.sh 600
stage "fuzzing the parsers"
finish_background $fuzz_build "$root/build-fuzz/ci-build.log" "fuzz build" || exit 1
bash scripts/fuzz.sh "${DL_FUZZ_SECONDS:-30}" || exit 1

stage "sanitizer build (started with the plain build)"
finish_background $sanitizer_build "$root/build-asan/ci-build.log" "sanitizer build" || exit 1
trap - EXIT
stage "sanitizer tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fast (frame-pointer) unwinder records where each block was allocated: every
# frame of ours, which is built with frame pointers, though it may stop inside Qt.
# The slow one made every allocation cost a full unwind: minutes per test.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
run_tests "$root/build-asan" || exit 1
stage "done"
