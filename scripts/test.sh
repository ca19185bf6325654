#!/usr/bin/env bash
# Builds and runs every test: natively (warnings as errors), as a 32-bit x86
# build, and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
root=${CAMFX_TEST_BUILD_DIR:-build-test}

configure_build_test() {
  local name=$1
  shift
  echo "== camfx tests: $name" >&2
  cmake -S . -B "$root/$name" -DCAMFX_WERROR=ON "$@" >"$root/$name.configure.log" 2>&1 ||
    { cat "$root/$name.configure.log"; return 1; }
  cmake --build "$root/$name" -j "$jobs" 2>&1 | grep -vE '^\[ *[0-9]+%\]' || true
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  (cd "$root/$name" && ctest -j "$jobs" --output-on-failure --timeout 900)
}

mkdir -p "$root"
configure_build_test native -DCMAKE_BUILD_TYPE=Release
configure_build_test m32 -DCMAKE_BUILD_TYPE=Release -DCAMFX_M32=ON -DCAMFX_BUILD_BENCH=OFF
configure_build_test sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMFX_SANITIZE=ON -DCAMFX_BUILD_BENCH=OFF
