#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, library instrumented for coverage), replays
# each seed corpus, then fuzzes every target for a bounded time.
#
# Usage: scripts/fuzz.sh [seconds] [target ...]
#   default 60 (0: replay the seed corpora only), every target of
#   tests/fuzz/CMakeLists.txt. Each target gets a share of the seconds that
#   fits its speed (see budget_share below): a third or a half for the ones
#   that run thousands of inputs a second, all of it for the animation (a few
#   hundred), three times as much for the face tracker (a few dozen).
# Environment:
#   CAMFX_FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   CAMFX_FUZZ_WORKERS    fuzzer processes per target (default 1)
#   CAMFX_FUZZ_PARALLEL   fuzzer processes running at once, over all targets
#                         (default: nproc)
#   CAMFX_JOBS            parallel build jobs (default: nproc)
# New inputs go to <build>/corpus/<target>/, findings to
# <build>/findings/<target>/, logs to <build>/logs/<target>/; the seed
# corpus in the tree is never changed. Exits non-zero when any fuzzer has a
# finding, or when a fuzzer ran no input at all or fewer than its target's
# floor (a run that tested nothing is a failure, not a pass).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${CAMFX_FUZZ_BUILD_DIR:-build-fuzz}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${CAMFX_JOBS:-$cores}
workers=${CAMFX_FUZZ_WORKERS:-1}
parallel=${CAMFX_FUZZ_PARALLEL:-$cores}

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
# The progress lines are dropped; the status is the build's (pipefail).
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } || exit 1
build=$(cd "$build" && pwd)
root=$PWD

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The seed corpora first: each must pass as it is.
for target in "${targets[@]}"; do
  seeds=$root/tests/fuzz/corpus/$target
  mkdir -p "$build/corpus/$target" "$build/findings/$target" "$build/logs/$target"
  rm -f "$build/logs/$target"/worker-*.log
  echo "== camfx fuzz: $target: replay $(ls "$seeds" | wc -l) seeds" >&2
  "$build/tests/fuzz/fuzz_$target" -runs=0 "$seeds" >"$build/logs/$target/replay.log" 2>&1 ||
    { tail -40 "$build/logs/$target/replay.log"; echo "camfx fuzz: $target fails on its seed corpus" >&2; exit 1; }
done

# Seconds of fuzzing per target for each 60 asked, and the fewest inputs a
# run of that length must execute even on a slow machine. Measured here
# (one worker, sanitizers on): zoom about 12000 inputs a second, effects
# 2500, auto_animation 300, face_track 50.
declare -A budget_share=([effects]=30 [auto_animation]=60 [zoom]=20 [face_track]=180 [stream]=120 [stream_effects]=30 [stream_moves]=60)
declare -A budget_min_runs=([effects]=1000 [auto_animation]=1000 [zoom]=1000 [face_track]=300 [stream]=300 [stream_effects]=1000 [stream_moves]=300)
target_seconds() {
  local share=${budget_share[$1]:-60}
  local t=$(( seconds * share / 60 ))
  [ "$t" -ge 1 ] || t=1
  echo "$t"
}
# The fewest inputs a worker of the target must have run, scaled to its
# time; at least one.
target_min_runs() {
  local floor=${budget_min_runs[$1]:-1}
  local n=$(( floor * seconds / 60 ))
  [ "$n" -ge 1 ] || n=1
  echo "$n"
}

if [ "$seconds" -le 0 ]; then
  echo "== camfx fuzz: seed corpora pass" >&2
  exit 0
fi

# One fuzzer process per target and worker, at most $parallel at once; the
# workers of a target share its corpus directory. A process stops at the
# time limit with status 0, or at its first finding.
budgets=""
for target in "${targets[@]}"; do budgets+=" $target $(target_seconds "$target")s"; done
echo "== camfx fuzz:$budgets; $workers per target, $parallel at once" >&2
start_fuzzer() {
  local target=$1 worker=$2
  local log=$build/logs/$target/worker-$worker.log
  (cd "$build/logs/$target" && exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$(target_seconds "$target")" \
    -timeout=60 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" "$root/tests/fuzz/corpus/$target") \
    >"$log" 2>&1 &
  running_pids+=($!)
  running_logs+=("$log")
}
failed_logs=()
wait_oldest() {
  if ! wait "${running_pids[0]}"; then failed_logs+=("${running_logs[0]}"); fi
  running_pids=("${running_pids[@]:1}")
  running_logs=("${running_logs[@]:1}")
}
running_pids=()
running_logs=()
for target in "${targets[@]}"; do
  for ((worker = 0; worker < workers; ++worker)); do
    [ ${#running_pids[@]} -lt "$parallel" ] || wait_oldest
    start_fuzzer "$target" "$worker"
  done
done
while [ ${#running_pids[@]} -gt 0 ]; do wait_oldest; done

idle=()
for target in "${targets[@]}"; do
  floor=$(target_min_runs "$target")
  for log in "$build/logs/$target"/worker-*.log; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "  $target $(basename "$log" .log): ${runs:-no} runs (at least $floor expected)" >&2
    # No count at all is a worker that never got going; a count below the
    # floor is a run that tested too little to pass.
    if [ -z "$runs" ] || [ "$runs" -lt "$floor" ]; then idle+=("$log"); fi
  done
done
if [ ${#failed_logs[@]} -eq 0 ] && [ ${#idle[@]} -gt 0 ]; then
  for log in "${idle[@]}"; do
    echo "---- $log" >&2
    tail -20 "$log" >&2
  done
  echo "camfx fuzz: a fuzzer ran too few inputs (see above)" >&2
  exit 1
fi
if [ ${#failed_logs[@]} -gt 0 ]; then
  for log in "${failed_logs[@]}"; do
    echo "---- $log" >&2
    grep -E -m1 -A30 'ERROR|invariant broken|runtime error' "$log" >&2 || tail -40 "$log" >&2
  done
  echo "camfx fuzz: findings; reproducers in $build/findings/" >&2
  exit 1
fi
echo "== camfx fuzz: no findings" >&2
