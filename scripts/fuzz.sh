#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, library instrumented for coverage), replays
# each seed corpus, then fuzzes every target for a bounded time.
#
# Usage: scripts/fuzz.sh [seconds per target] [target ...]
#   default 60 seconds, every target of tests/fuzz/CMakeLists.txt.
# Environment:
#   CAMFX_FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   CAMFX_FUZZ_JOBS       fuzzer processes per target, run at once (default 1)
#   CAMFX_JOBS            parallel build jobs (default: nproc)
# New inputs go to <build>/corpus/<target>/, findings to
# <build>/findings/<target>/; the seed corpus in the tree is never changed.
# Exits non-zero on the first target with a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${CAMFX_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
workers=${CAMFX_FUZZ_JOBS:-1}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  read -r -a targets <<<"$(sed -n 's/^set(CAMFX_FUZZ_TARGETS \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)"
fi
[ ${#targets[@]} -gt 0 ] || { echo "camfx fuzz: no targets" >&2; exit 1; }

echo "== camfx fuzz: build (${targets[*]})" >&2
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAMFX_SANITIZE=ON -DCAMFX_FUZZ=ON -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" 2>&1 | grep -vE '^\[ *[0-9]+%\]' || true
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build=$(cd "$build" && pwd)
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$target
  seeds=$PWD/tests/fuzz/corpus/$target
  work=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$work" "$findings" "$build/logs/$target"
  echo "== camfx fuzz: $target: replay $(ls "$seeds" | wc -l) seeds" >&2
  "$program" -runs=0 "$seeds" >"$build/$target.replay.log" 2>&1 ||
    { tail -40 "$build/$target.replay.log"; echo "camfx fuzz: $target fails on its seed corpus" >&2; exit 1; }
  echo "== camfx fuzz: $target: ${seconds}s x $workers" >&2
  # Independent fuzzer processes sharing one corpus directory; each one
  # stops at the time limit with status 0, or at its first finding.
  pids=()
  for ((worker = 0; worker < workers; ++worker)); do
    (cd "$build/logs/$target" && exec "$program" -max_total_time="$seconds" -timeout=60 \
      -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "$seeds") >"$build/logs/$target/worker-$worker.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  if [ "$failed" -ne 0 ]; then
    for log in "$build/logs/$target"/worker-*.log; do
      grep -q -E 'ERROR|invariant broken|runtime error' "$log" && tail -60 "$log"
    done
    echo "camfx fuzz: $target found a fault; reproducer(s) in $findings" >&2
    exit 1
  fi
  for log in "$build/logs/$target"/worker-*.log; do
    grep -E '^stat::number_of_executed_units' "$log" | sed "s|^|  $(basename "$log" .log): |" >&2 || true
  done
done
echo "== camfx fuzz: no findings" >&2
