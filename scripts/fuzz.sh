#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for a fixed time from the seed
# corpus in tests/fuzz/corpus, as many at a time as there are cores.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
#        scripts/fuzz.sh --build-only
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
dir=$root/build-fuzz
targets=(readings scanlist visaresource)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DDL_SANITIZE=ON -DDL_FUZZ=ON \
  -DDL_BUILD_BENCH=OFF -DBUILD_TESTING=OFF "${launcher[@]}" >"$dir/configure.log" 2>&1 \
  || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" || exit 1
[ "$seconds" = "--build-only" ] && exit 0

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
# One target: new inputs go to a scratch folder, as the kept corpus changes only by hand.
fuzz_one() {
  local t=$1 scratch status
  scratch=$(mktemp -d)
  "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/crash-$t-" -print_final_stats=1 "$scratch" "$root/tests/fuzz/corpus/$t" \
    >"$dir/fuzz_$t.log" 2>&1
  status=$?
  rm -rf "$scratch"
  return $status
}
declare -A pids
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
  echo "=== fuzz_$t for ${seconds}s"
  fuzz_one "$t" &
  pids[$t]=$!
done
failed=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "fuzz_$t: $(grep -E '^stat::number_of_executed_units|^Done' "$dir/fuzz_$t.log" | tr '\n' ' ')"
  else
    echo "fuzz_$t FAILED:"; tail -n 40 "$dir/fuzz_$t.log"; failed=1
  fi
done
exit $failed
