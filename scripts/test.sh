#!/usr/bin/env bash
# Builds and runs every test: the 32-bit Windows DLL with its export table
# and the kernel-mode image camfx.sys with its checks, with the test suite
# under wine against both (scripts/windows-build.sh), the concurrency
# tests under ThreadSanitizer, a short run of every fuzz
# target after replaying its corpus, the Python package's wheel and its
# pytest suite, the WebAssembly build with its Node and browser tests, and
# then the test suite natively
# (warnings as errors), as a 32-bit x86 build, and under AddressSanitizer
# and UndefinedBehaviorSanitizer. CTest's runs come last, and its summary
# of the last one is printed again at the end.
#
# Environment:
#   CAMFX_TEST_BUILD_DIR  root of the build directories (default build-test)
#   CAMFX_FUZZ_SECONDS    fuzzing time per target (default 60; 0 replays only)
#   CAMFX_WIN32_TESTS     on (default): also run the test suite of the
#                         Windows builds under wine (installs wine and
#                         Debian's i386 architecture); off: build and check only
#   CAMFX_WEB_TESTS       off: leave out the WebAssembly build and its tests in
#                         Node and headless Chromium (default on)
#   CAMFX_JOBS            parallel build jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

win32_tests=${CAMFX_WIN32_TESTS:-on}
if [ "$win32_tests" = on ]; then
  CAMFX_SETUP_WINE=1 bash scripts/setup.sh
else
  bash scripts/setup.sh
fi
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
export CAMFX_JOBS=$jobs
root=${CAMFX_TEST_BUILD_DIR:-build-test}
fuzz_seconds=${CAMFX_FUZZ_SECONDS:-60}
mkdir -p "$root"
root=$(cd "$root" && pwd)

stage() { echo "== camfx tests: $* (at ${SECONDS}s)" >&2; }
# Wall and processor time of a step, to keep an eye on the whole run's time
# on a small machine (processor time / cores is about its wall time there).
TIMEFORMAT="   (%R s wall, %U s user + %S s sys)"

stage "windows DLL and kernel-mode image"
time CAMFX_WIN32_BUILD_DIR=$root/win32 CAMFX_WIN32_TESTS=$win32_tests bash scripts/windows-build.sh

stage "ThreadSanitizer"
time CAMFX_TSAN_BUILD_DIR=$root/tsan bash scripts/tsan.sh

stage "fuzz targets (${fuzz_seconds}s each)"
time CAMFX_FUZZ_BUILD_DIR=$root/fuzz bash scripts/fuzz.sh "$fuzz_seconds"

stage "Python package"
time CAMFX_PYTHON_VENV=$root/python-venv bash scripts/python-test.sh

if [ "${CAMFX_WEB_TESTS:-on}" != off ]; then
  stage "WebAssembly build, Node and headless Chromium"
  # Two commands, not an && list: a failure in either stops the run.
  time {
    CAMFX_WEB_BUILD_DIR=$root/web bash web/build.sh
    CAMFX_WEB_BUILD_DIR=$root/web bash web/test.sh
  }
fi

stage "aarch64 build under qemu"
time CAMFX_AARCH64_BUILD_DIR=$root/aarch64 bash scripts/aarch64-build.sh

configure_build_test() {
  local name=$1
  shift
  stage "$name"
  time {
    cmake -S . -B "$root/$name" -DCAMFX_WERROR=ON "$@" >"$root/$name.configure.log" 2>&1 ||
      { cat "$root/$name.configure.log"; return 1; }
    # The progress lines are dropped; the status is the build's (pipefail).
    cmake --build "$root/$name" -j "$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } || return 1
  }
  time (cd "$root/$name" && ctest -j "$jobs" --output-on-failure --timeout 900 | tee "$root/$name.ctest.log")
}

configure_build_test native -DCMAKE_BUILD_TYPE=Release
configure_build_test m32 -DCMAKE_BUILD_TYPE=Release -DCAMFX_M32=ON -DCAMFX_BUILD_BENCH=OFF
# -O1 with light debug info: about half the compile time of -O2 -g under the
# sanitizers, still with file and line numbers in their reports.
configure_build_test sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCAMFX_SANITIZE=ON -DCAMFX_BUILD_BENCH=OFF

# CTest's summary of the last run stays the last thing printed.
echo
sed -n '/tests passed/,$p' "$root/sanitize.ctest.log"
