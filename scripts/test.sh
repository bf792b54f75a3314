#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice:
# a plain build, short libFuzzer runs of the parsers, then a build under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh || exit 1

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=/tmp/runtime-$(id -u)
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "$@" || return 1
  cmake --build "$dir" -j "$jobs" || return 1
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300)
}

echo "=== plain build"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release || exit 1

# Short runs here; longer ones on demand: bash scripts/fuzz.sh 600
echo "=== fuzzing the parsers"
bash scripts/fuzz.sh "${DL_FUZZ_SECONDS:-30}" || exit 1

echo "=== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:fast_unwind_on_malloc=0
# Unoptimised: the sanitizers find the same faults and the build takes far less time.
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DDL_SANITIZE=ON -DDL_BUILD_BENCH=OFF || exit 1
