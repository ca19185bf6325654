#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer and runs them: the
# stateless exports from several threads at once, the shared random
# generator, the stateful exports handed from thread to thread, the platform
# lock, per-stream trackers and animations on 16 threads, the random effects over per-stream generators. Any data race reported by ThreadSanitizer fails the run.
#
# Environment:
#   CAMFX_TSAN_BUILD_DIR  build directory (default build-tsan)
#   CAMFX_JOBS            parallel build jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${CAMFX_TSAN_BUILD_DIR:-build-tsan}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
tests=(test_reliability_threads test_platform test_stream_threads test_stream_generator)

echo "== camfx tsan: build (${tests[*]})" >&2
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMFX_WERROR=ON \
  -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The progress lines are dropped; the status is the build's (pipefail).
cmake --build "$build" -j "$jobs" --target "${tests[@]}" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } || exit 1

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for t in "${tests[@]}"; do
  echo "== camfx tsan: $t" >&2
  "$build/tests/$t" --gtest_brief=1
done
